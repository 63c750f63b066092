/*
 * Keeps unfinished uploads on disk, each as a JSON journal under "unfinished" and a work folder of
 * the same id under "work", so that a later run can go on with them. The store holds just the two
 * folder paths: listing and sweeping read the disk afresh through scan, which sorts journals into
 * readable, newer and damaged. The id ties both places together and must be a UUID before a path
 * built from it is removed or handed out. A journal's last write time gives its age, so each save
 * starts its lifetime anew.
 */
#include "Journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <regex>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "UserFolders.h"
#include "WorkFolder.h"
#include "common/DurableFile.h"
#include "common/PercentEncoding.h"

namespace zelvo {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

const std::regex& uuidPattern()
{
    // Compiled once, on first use, since building a regex is costly. Only upper-case hex digits
    // match.
    static const std::regex re("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    return re;
}

// Only the names the job itself gives its files.
bool isWorkFileName(const std::string& name)
{
    // regex_match needs the whole name to fit, so "q720.mp4" passes while a name with a slash or
    // ".." cannot.
    static const std::regex re("source|main\\.mp4|q[0-9]{1,6}\\.mp4");
    return std::regex_match(name, re);
}

// Throws when the key is missing or its value has another type, so a journal is read completely or
// not at all.
template <class T>
T field(const Json& j, const char* key)
{
    return j.at(key).get<T>();
}

std::string decodePath(const std::string& text)
{
    std::optional<std::string> path = decodeFilePath(text);
    if (!path)
        throw std::runtime_error("journal path");
    return *path;
}

// A file time in the future gives a negative age and so counts as not expired.
bool expiredAt(fs::file_time_type saved)
{
    return fs::file_time_type::clock::now() - saved > kUnfinishedLifetime;
}

} // namespace

// Counts full parts as partSize and the last one as what remains. With size 25 and partSize 10,
// parts 1 and 3 give 10 + 5 = 15, and a part 4 is skipped because 3 < 25 / 10 + 1 fails. That
// bound also keeps the multiplication from passing size, and the max avoids dividing by a partSize
// of zero.
std::int64_t UploadInProgress::acknowledgedBytes() const
{
    std::int64_t bytes = 0;
    for (const PartDone& p : parts)
        if (p.partNumber >= 1 && p.partNumber - 1 < size / std::max<std::int64_t>(partSize, 1) + 1)
            bytes += std::clamp(size - (p.partNumber - 1) * partSize, std::int64_t{0}, partSize);
    return bytes;
}

std::int64_t Journal::bytesOnSite() const
{
    return doneBytes + (upload ? upload->acknowledgedBytes() : 0);
}

Json toJson(const Journal& j)
{
    Json out{{"format", kJournalFormat},
             {"id", j.id},
             {"site", j.site},
             {"account", j.account},
             {"projectId", j.projectId},
             {"source", encodeFilePath(j.source)},
             {"sourceSize", j.sourceSize},
             {"sourceMtime", j.sourceMtime},
             {"name", j.name},
             {"qualities", j.qualities},
             {"rawOriginal", j.rawOriginal},
             {"doneBytes", j.doneBytes},
             {"posterDone", j.posterDone},
             {"renditionsDone", j.renditionsDone},
             {"renditionsMade", j.renditionsMade},
             {"failures", j.failures}};
    // version and upload are written only when set; the reader takes a missing key as "none yet",
    // so no null is ever stored for them.
    if (j.version)
        out["version"] = Json{{"id", j.version->id}, {"number", j.version->number}};
    if (j.upload) {
        Json parts = Json::array();
        // Sorts a copy, as the journal is const here and its parts may stand in the order they
        // were acknowledged.
        std::vector<PartDone> sorted = j.upload->parts;
        std::sort(sorted.begin(), sorted.end(),
                  [](const PartDone& a, const PartDone& b) { return a.partNumber < b.partNumber; });
        for (const PartDone& p : sorted)
            parts.push_back(encode(p));
        out["upload"] =
            Json{{"file", j.upload->file},         {"path", j.upload->path},    {"uploadId", j.upload->uploadId},
                 {"partSize", j.upload->partSize}, {"size", j.upload->size},    {"parts", parts},
                 {"width", j.upload->width},       {"height", j.upload->height}};
    }
    return out;
}

// Tells two failures apart: NewerJournal for a format above kJournalFormat or one that is not an
// integer, and std::runtime_error for anything damaged. The format is checked before any field is
// read, so that a newer layout is not mistaken for damage; scan keeps the first kind and sweep
// deletes the second.
Journal journalFromJson(const Json& in)
{
    // Journals of earlier builds have no format number and read as they are.
    if (in.is_object() && in.contains("format") &&
        (!in["format"].is_number_integer() || in["format"].get<std::int64_t>() > kJournalFormat))
        throw NewerJournal();
    try {
        Journal j;
        j.id = field<std::string>(in, "id");
        // The id becomes a file name and a folder name, so it is refused here before any path is
        // built from it.
        if (!isJournalId(j.id))
            throw std::runtime_error("journal id");
        j.site = field<std::string>(in, "site");
        j.account = field<std::string>(in, "account");
        j.projectId = field<std::string>(in, "projectId");
        j.source = decodePath(field<std::string>(in, "source"));
        j.sourceSize = field<std::int64_t>(in, "sourceSize");
        j.sourceMtime = field<std::int64_t>(in, "sourceMtime");
        j.name = field<std::string>(in, "name");
        j.qualities = field<std::vector<int>>(in, "qualities");
        j.rawOriginal = field<bool>(in, "rawOriginal");
        j.doneBytes = field<std::int64_t>(in, "doneBytes");
        j.posterDone = field<bool>(in, "posterDone");
        j.renditionsDone = field<std::vector<int>>(in, "renditionsDone");
        j.renditionsMade = field<std::vector<int>>(in, "renditionsMade");
        j.failures = field<std::vector<std::string>>(in, "failures");
        if (in.contains("version"))
            j.version =
                VersionInfo{field<std::string>(in["version"], "id"), field<std::int64_t>(in["version"], "number")};
        if (in.contains("upload")) {
            const Json& u = in["upload"];
            UploadInProgress up;
            up.file = field<std::string>(u, "file");
            if (!isWorkFileName(up.file))
                throw std::runtime_error("journal file name");
            up.path = field<std::string>(u, "path");
            up.uploadId = field<std::string>(u, "uploadId");
            up.partSize = field<std::int64_t>(u, "partSize");
            up.size = field<std::int64_t>(u, "size");
            up.width = field<int>(u, "width");
            up.height = field<int>(u, "height");
            for (const Json& p : u.at("parts"))
                up.parts.push_back(decode<PartDone>(p));
            // A set since format 3 (parts acknowledged out of order); the
            // prefix of older formats is one such set.
            std::sort(up.parts.begin(), up.parts.end(),
                      [](const PartDone& a, const PartDone& b) { return a.partNumber < b.partNumber; });
            // After the sort, repeated numbers stand side by side: 1, 3 is accepted with its gap,
            // 1, 3, 3 is refused. A repeated part would be counted twice by acknowledgedBytes.
            for (std::size_t i = 0; i < up.parts.size(); ++i)
                if (up.parts[i].partNumber < 1 || (i > 0 && up.parts[i].partNumber == up.parts[i - 1].partNumber))
                    throw std::runtime_error("journal parts repeated");
            j.upload = std::move(up);
        }
        return j;
    } catch (const std::runtime_error&) {
        throw;
    } catch (const std::exception& e) {
        // The JSON library's errors do not derive from std::runtime_error; they are turned into
        // one here, so callers have a single type to catch for a damaged journal.
        throw std::runtime_error(e.what());
    }
}

// Follows symbolic links, so the stamp is that of the file itself; a folder, a device or a missing
// file gives none. The time is in nanoseconds: 2 s and 5 ns become 2000000005.
std::optional<FileStamp> stampOf(const fs::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Steps by 1000, not 1024: 1234567 is divided twice and reads "1.2 MB", while 999 stays "999 B"
// without a decimal. The limit on unit stops at the last entry, so larger values remain in TB.
std::string readableBytes(std::int64_t bytes)
{
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

bool isJournalId(const std::string& id)
{
    return std::regex_match(id, uuidPattern());
}

JournalStore::JournalStore() : JournalStore(userStateFolder(), userCacheFolder())
{
}

// Only builds the paths; the folders are made on disk by save and workFolder when first needed.
JournalStore::JournalStore(fs::path stateFolder, fs::path cacheFolder)
    : journals_(std::move(stateFolder) / "unfinished"),
      work_(std::move(cacheFolder) / "work")
{
}

Journal JournalStore::fresh()
{
    Journal j;
    j.id = makeUUID();
    return j;
}

// Oldest save first, the order scan leaves. Expired journals and those whose work folder is in use
// are left out.
std::vector<Journal> JournalStore::list() const
{
    std::vector<Journal> out;
    // The loop binds to a data member of the returned Scan, which keeps that temporary alive until
    // the loop ends. Moving journals out is fine because this Scan belongs to this call alone.
    for (Found& f : scan().readable)
        if (!expiredAt(f.saved) && !workFolderInUse(work_ / f.journal.id))
            out.push_back(std::move(f.journal));
    return out;
}

// Only reports; sweep is what deletes these, so a caller who still needs them must ask before
// sweeping.
std::vector<Journal> JournalStore::expired() const
{
    std::vector<Journal> out;
    for (Found& f : scan().readable)
        if (expiredAt(f.saved) && !workFolderInUse(work_ / f.journal.id))
            out.push_back(std::move(f.journal));
    return out;
}

std::vector<fs::path> JournalStore::newer() const
{
    return scan().newer;
}

// A missing folder sets ec and gives an empty result, and an error midway ends the reading with
// what was found so far. Nothing is deleted here.
JournalStore::Scan JournalStore::scan() const
{
    Scan out;
    std::error_code ec;
    for (fs::directory_iterator it(journals_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& file = it->path();
        // Other files are passed over rather than called damaged, because sweep deletes the
        // damaged ones.
        if (file.extension() != ".json" || !isJournalId(file.stem().string()))
            continue;
        try {
            std::ifstream in(file, std::ios::binary);
            Journal j = journalFromJson(Json::parse(in));
            // remove and workFolder go by the id inside the journal, so one that differs from its
            // file name would lead them to another job's files.
            if (j.id != file.stem().string())
                throw std::runtime_error("journal id");
            std::error_code timeError;
            fs::file_time_type saved = fs::last_write_time(file, timeError);
            // If the time cannot be read, the present is used, so the journal counts as new and is
            // not expired by mistake.
            out.readable.push_back(Found{std::move(j), timeError ? fs::file_time_type::clock::now() : saved});
        } catch (const NewerJournal&) {
            // Written by a newer build: it knows what to do with it.
            out.newer.push_back(file);
        } catch (...) {
            // A journal that cannot be read cannot be continued.
            out.damaged.push_back(file);
        }
    }
    std::stable_sort(out.readable.begin(), out.readable.end(),
                     [](const Found& a, const Found& b) { return a.saved < b.saved; });
    std::sort(out.newer.begin(), out.newer.end());
    return out;
}

void JournalStore::save(const Journal& journal) const
{
    makePrivateFolder(journals_.parent_path());
    makePrivateFolder(journals_);
    // Texts that are not UTF-8 are replaced rather than refused: a journal
    // is always written.
    const std::string text = toJson(journal).dump(-1, ' ', false, Json::error_handler_t::replace);
    // Mode 0600 lets only the owner read the journal, which names the account and the source path.
    writeFileDurably(journals_ / (journal.id + ".json"), text, 0600);
}

void JournalStore::remove(const Journal& journal) const noexcept
{
    // An empty id would make the path below the work folder itself, and every job's files would go
    // with it.
    if (!isJournalId(journal.id))
        return;
    std::error_code ec;
    // The work folder goes first: if the program ends between the two removals, the journal is
    // still there to lead a later removal to what is left.
    fs::remove_all(work_ / journal.id, ec);
    fs::remove(journals_ / (journal.id + ".json"), ec);
    syncFolder(journals_);
}

// Returns the path without making the folder itself, and throws on a malformed id where remove
// quietly does nothing.
fs::path JournalStore::workFolder(const Journal& journal) const
{
    if (!isJournalId(journal.id))
        throw std::runtime_error("journal id");
    makePrivateFolder(work_.parent_path());
    makePrivateFolder(work_);
    // Made by the job's WorkFolder, which locks it as it makes it.
    return work_ / journal.id;
}

// lstat looks at the entry itself, so a symbolic link is removed as a link and its target left
// alone. For a folder, a lock held elsewhere makes the non-blocking flock fail and the folder
// stays; the journal is looked for only once the lock is held.
void JournalStore::removeUnclaimed(const fs::path& folder) const noexcept
{
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return;
    std::error_code ec;
    if (!S_ISDIR(st.st_mode)) {
        fs::remove(folder, ec);
        return;
    }
    // O_NOFOLLOW and O_DIRECTORY make the open fail if the folder was replaced by a link or a file
    // after the lstat.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    // A job takes this lock as it makes its folder and keeps it until its
    // journal is saved or the folder is gone; under the lock, a folder whose
    // journal exists by now is kept.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && !fs::exists(journals_ / (folder.filename().string() + ".json"), ec) &&
        namesFolder(fd, folder))
        fs::remove_all(folder, ec);
    ::close(fd);
}

void JournalStore::sweep() const noexcept
{
    try {
        Scan found = scan();
        std::error_code ec;
        // Damaged journals go; readable ones stay until they expire, and
        // those of a newer build stay.
        for (const fs::path& file : found.damaged)
            fs::remove(file, ec);
        // Ids whose work folders must stay. Those of damaged journals are missing on purpose, so
        // their folders are cleared below; a journal saved after the scan is missing too, which is
        // why removeUnclaimed looks for the file again.
        std::vector<std::string> kept;
        for (const Found& f : found.readable) {
            if (expiredAt(f.saved) && !workFolderInUse(work_ / f.journal.id))
                remove(f.journal);
            else
                kept.push_back(f.journal.id);
        }
        for (const fs::path& file : found.newer)
            kept.push_back(file.stem().string());
        ec.clear();
        for (fs::directory_iterator it(work_, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (std::find(kept.begin(), kept.end(), name) == kept.end())
                removeUnclaimed(it->path());
        }
        // Work folders of older builds: exactly "zelvo-uploader-" + UUID,
        // which the update's "zelvo-uploader-update-…" never matches.
        std::vector<fs::path> stale;
        ec.clear();
        // Matches are collected first and removed afterwards, since deleting entries while a
        // directory is being read leaves it unspecified what the iterator still sees.
        for (fs::directory_iterator it(fs::temp_directory_path(), ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            struct stat st {};
            // The prefix is 15 characters long, so substr(15) is the rest, which must be a whole
            // UUID. The temporary folder may be shared with other users, hence the demand for a
            // real directory owned by this one.
            if (name.starts_with("zelvo-uploader-") && isJournalId(name.substr(15)) &&
                ::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
                stale.push_back(it->path());
        }
        for (const fs::path& p : stale) {
            std::error_code ignored;
            fs::remove_all(p, ignored);
        }
    } catch (...) {
    }
}

} // namespace zelvo
