/*
 * Answers whether a film already went to a given place, and what it made there, from one JSON list
 * that is read whole and written whole. A film is matched by its normalised path, its stamp and
 * its target. Lookup and addition each take a lock before touching the list: shared for a lookup,
 * exclusive for an addition, which reads, checks and writes under that one lock. Additions go to
 * the end, so a search from the back meets the newest entry first.
 */
#include "UploadedRecord.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "UserFolders.h"
#include "common/DurableFile.h"
#include "common/Messages.h"
#include "common/PercentEncoding.h"

namespace zelvo {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Where a version's page is under the site: older entries are read by it.
constexpr std::string_view kPage = "/zelvo/p/";

// Reads errno, so it must be called straight after the system call that failed.
[[noreturn]] void fail(const fs::path& file)
{
    throw fs::filesystem_error(_("写入文件失败"), file, std::error_code(errno, std::generic_category()));
}

// Held while the record is read or replaced; released with the descriptor.
class RecordLock {
public:
    RecordLock(const fs::path& record, int how)
    {
        // The lock sits on a neighbour file because a lock belongs to an open file, not to a name:
        // one taken on the record itself would stay with the old file once a new one took its
        // place.
        const fs::path lock = fs::path(record).concat(".lock");
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0)
            fail(lock);
        // A signal during the wait gives EINTR, which means waiting again rather than an error.
        while (::flock(fd_, how) != 0)
            if (errno != EINTR)
                fail(lock);
    }
    ~RecordLock() { ::close(fd_); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    int fd_ = -1;
};

// The entries; an unreadable or damaged record counts as empty (it is
// replaced whole at the next change).
Json readEntries(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Json::array();
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // ends as an empty list below.
    Json all = Json::parse(text.str(), nullptr, false);
    if (!all.is_object() || !all.contains("films") || !all["films"].is_array())
        return Json::array();
    return all["films"];
}

// Where an entry's film went. Entries of older builds kept only the
// address, which names the site and the project.
UploadTarget targetOf(const Json& entry)
{
    // A missing field gives an empty string, but one of the wrong type throws; matches() catches
    // that.
    UploadTarget to{entry.value("site", ""), entry.value("account", ""), entry.value("projectId", "")};
    const std::string address = entry.value("address", "");
    const auto page = address.find(kPage);
    // An address S/zelvo/p/42?v=9 gives site S and project 42. Without a question mark the
    // computed length runs past the end, and substr simply takes the rest.
    if (to.site.empty() && page != std::string::npos) {
        to.site = address.substr(0, page);
        const auto from = page + kPage.size();
        to.projectId = address.substr(from, address.find('?', from) - from);
    }
    return to;
}

// A damaged entry (a field of the wrong type) matches nothing.
bool matches(const Json& entry, const std::string& path, const FileStamp& stamp, const UploadTarget& to)
try {
    // A missing size reads as -1, which no file has, so such an entry cannot match.
    if (!entry.is_object() || entry.value("path", "") != path || entry.value("size", std::int64_t(-1)) != stamp.size ||
        entry.value("mtime", std::int64_t(-1)) != stamp.mtime)
        return false;
    const UploadTarget was = targetOf(entry);
    return was.site == to.site && was.projectId == to.projectId && (was.account.empty() || was.account == to.account);
} catch (const Json::exception&) {
    return false;
}

// What an entry made; damaged fields are left out.
UploadedFilm madeOf(const Json& entry)
{
    UploadedFilm made;
    // Reading stops at the first field of the wrong type: those before it are kept, those after it
    // stay at their defaults.
    try {
        made.address = entry.value("address", "");
        made.versionId = entry.value("versionId", "");
        made.number = entry.value("number", std::int64_t(0));
        made.renditions = entry.value("renditions", std::vector<int>{});
        made.failures = entry.value("failures", std::vector<std::string>{});
    } catch (const Json::exception&) {
    }
    if (const auto v = made.address.rfind("?v="); made.versionId.empty() && v != std::string::npos)
        made.versionId = made.address.substr(v + 3);
    return made;
}

// The path is made absolute and its dots resolved as text, so a/../b.mov and b.mov give the same
// key. Symbolic links are not followed: a film reached through a link has a key of its own.
std::string pathKey(const fs::path& film)
{
    return encodeFilePath(fs::absolute(film).lexically_normal().string());
}

} // namespace

UploadedRecord::UploadedRecord() : UploadedRecord(userStateFolder() / "uploaded.json")
{
}

UploadedRecord::UploadedRecord(fs::path file) : file_(std::move(file))
{
}

std::optional<UploadedFilm> UploadedRecord::find(const fs::path& film, const FileStamp& stamp,
                                                 const UploadTarget& to) const
{
    // Without a record there is nothing to find, and its folder may not exist yet, in which case
    // creating the lock file would fail.
    if (!fs::exists(file_))
        return std::nullopt;
    const std::string path = pathKey(film);
    RecordLock lock(file_, LOCK_SH);
    const Json entries = readEntries(file_);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (matches(*it, path, stamp, to))
            return madeOf(*it);
    return std::nullopt;
}

bool UploadedRecord::contains(const fs::path& film, const UploadTarget& to) const
{
    std::optional<FileStamp> stamp = stampOf(film);
    return stamp && contains(film, *stamp, to);
}

bool UploadedRecord::contains(const fs::path& film, const FileStamp& stamp, const UploadTarget& to) const
{
    return find(film, stamp, to).has_value();
}

void UploadedRecord::add(const fs::path& film, const FileStamp& stamp, const UploadTarget& to,
                         const UploadedFilm& made) const
{
    // The folder must exist before the lock, whose file is created in it.
    makePrivateFolder(file_.parent_path());
    const std::string path = pathKey(film);
    // Held from the reading to the end of the writing; otherwise two programs adding at once could
    // each write back a list without the other's entry.
    RecordLock lock(file_, LOCK_EX);
    Json entries = readEntries(file_);
    // The same version is kept once. The same film at the same place with another address is a new
    // version and gets its own entry.
    for (const Json& entry : entries)
        if (matches(entry, path, stamp, to) && madeOf(entry).address == made.address)
            return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    entries.push_back({{"path", path},
                       {"size", stamp.size},
                       {"mtime", stamp.mtime},
                       {"site", to.site},
                       {"account", to.account},
                       {"projectId", to.projectId},
                       {"address", made.address},
                       {"versionId", made.versionId},
                       {"number", made.number},
                       {"renditions", made.renditions},
                       {"failures", made.failures},
                       {"uploadedAt", std::chrono::duration_cast<std::chrono::seconds>(now).count()}});
    // Bytes that are not valid UTF-8 are replaced instead of making dump throw.
    writeFileDurably(file_, Json{{"films", entries}}.dump(1, ' ', false, Json::error_handler_t::replace) + "\n");
}

} // namespace zelvo
