#include "UploadedRecord.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "UserFolders.h"
#include "common/DurableFile.h"
#include "common/PercentEncoding.h"

namespace zelvo {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

[[noreturn]] void fail(const fs::path& file)
{
    throw fs::filesystem_error("写入文件失败", file, std::error_code(errno, std::generic_category()));
}

// Held while the record is read or replaced; released with the descriptor.
class RecordLock {
public:
    RecordLock(const fs::path& record, int how)
    {
        const fs::path lock = fs::path(record).concat(".lock");
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0)
            fail(lock);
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
    Json all = Json::parse(text.str(), nullptr, false);
    if (!all.is_object() || !all.contains("films") || !all["films"].is_array())
        return Json::array();
    return all["films"];
}

bool matches(const Json& entry, const std::string& path, const FileStamp& stamp)
{
    return entry.is_object() && entry.value("path", "") == path &&
           entry.value("size", std::int64_t(-1)) == stamp.size && entry.value("mtime", std::int64_t(-1)) == stamp.mtime;
}

} // namespace

UploadedRecord::UploadedRecord() : UploadedRecord(userStateFolder() / "uploaded.json")
{
}

UploadedRecord::UploadedRecord(fs::path file) : file_(std::move(file))
{
}

bool UploadedRecord::contains(const fs::path& film) const
{
    std::optional<FileStamp> stamp = stampOf(film);
    return stamp && contains(film, *stamp);
}

bool UploadedRecord::contains(const fs::path& film, const FileStamp& stamp) const
{
    if (!fs::exists(file_))
        return false;
    const std::string path = encodeFilePath(fs::absolute(film).lexically_normal().string());
    RecordLock lock(file_, LOCK_SH);
    for (const Json& entry : readEntries(file_))
        if (matches(entry, path, stamp))
            return true;
    return false;
}

void UploadedRecord::add(const fs::path& film, const FileStamp& stamp, const std::string& address) const
{
    makePrivateFolder(file_.parent_path());
    const std::string path = encodeFilePath(fs::absolute(film).lexically_normal().string());
    RecordLock lock(file_, LOCK_EX);
    Json entries = readEntries(file_);
    for (const Json& entry : entries)
        if (matches(entry, path, stamp))
            return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    entries.push_back({{"path", path},
                       {"size", stamp.size},
                       {"mtime", stamp.mtime},
                       {"address", address},
                       {"uploadedAt", std::chrono::duration_cast<std::chrono::seconds>(now).count()}});
    writeFileDurably(file_, Json{{"films", entries}}.dump(1, ' ', false, Json::error_handler_t::replace) + "\n");
}

} // namespace zelvo
