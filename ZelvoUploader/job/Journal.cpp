#include "Journal.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <fstream>
#include <regex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "UserFolders.h"
#include "WorkFolder.h"

namespace zelvo {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

const std::regex& uuidPattern()
{
    static const std::regex re("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    return re;
}

// Only the names the job itself gives its files.
bool isWorkFileName(const std::string& name)
{
    static const std::regex re("source|main\\.mp4|q[0-9]{1,6}\\.mp4");
    return std::regex_match(name, re);
}

template <class T> T field(const Json& j, const char* key)
{
    return j.at(key).get<T>();
}

void writeAll(int fd, const std::string& text, const fs::path& file)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            throw fs::filesystem_error("写入文件失败", file, std::error_code(errno, std::generic_category()));
        done += static_cast<std::size_t>(w);
    }
}

void syncFolder(const fs::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// File names need not be UTF-8, JSON text must be: the path is kept with
// '%', control bytes and every byte above 0x7F written as %XX, so that any
// name comes back byte for byte.
std::string encodePath(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (c == '%' || c < 0x20 || c > 0x7E) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string decodePath(const std::string& text)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || digit(text[i + 1]) < 0 || digit(text[i + 2]) < 0)
            throw std::runtime_error("journal path");
        out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
        i += 2;
    }
    return out;
}

} // namespace

std::int64_t UploadInProgress::acknowledgedBytes() const
{
    return std::min(size, partSize * static_cast<std::int64_t>(parts.size()));
}

std::int64_t Journal::bytesOnSite() const
{
    return doneBytes + (upload ? upload->acknowledgedBytes() : 0);
}

Json toJson(const Journal& j)
{
    Json out{{"id", j.id},
             {"site", j.site},
             {"account", j.account},
             {"projectId", j.projectId},
             {"source", encodePath(j.source)},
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
    if (j.version)
        out["version"] = Json{{"id", j.version->id}, {"number", j.version->number}};
    if (j.upload) {
        Json parts = Json::array();
        for (const PartDone& p : j.upload->parts)
            parts.push_back(encode(p));
        out["upload"] = Json{{"file", j.upload->file},         {"path", j.upload->path},
                             {"uploadId", j.upload->uploadId}, {"partSize", j.upload->partSize},
                             {"size", j.upload->size},         {"parts", parts},
                             {"width", j.upload->width},       {"height", j.upload->height}};
    }
    return out;
}

Journal journalFromJson(const Json& in)
{
    try {
        Journal j;
        j.id = field<std::string>(in, "id");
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
            j.version = VersionInfo{field<std::string>(in["version"], "id"), field<std::int64_t>(in["version"], "number")};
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
            for (std::size_t i = 0; i < up.parts.size(); ++i)
                if (up.parts[i].partNumber != static_cast<std::int64_t>(i + 1))
                    throw std::runtime_error("journal parts out of order");
            j.upload = std::move(up);
        }
        return j;
    } catch (const std::runtime_error&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what());
    }
}

std::optional<FileStamp> stampOf(const fs::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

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

bool isJournalId(const std::string& id) { return std::regex_match(id, uuidPattern()); }

JournalStore::JournalStore() : JournalStore(userStateFolder(), userCacheFolder()) {}

JournalStore::JournalStore(fs::path stateFolder, fs::path cacheFolder)
    : journals_(std::move(stateFolder) / "unfinished"), work_(std::move(cacheFolder) / "work")
{
}

Journal JournalStore::fresh()
{
    Journal j;
    j.id = makeUUID();
    return j;
}

std::vector<Journal> JournalStore::list() const
{
    std::vector<Journal> all = listAll();
    std::erase_if(all, [&](const Journal& j) { return workFolderInUse(work_ / j.id); });
    return all;
}

std::vector<Journal> JournalStore::listAll() const
{
    std::vector<std::pair<fs::file_time_type, Journal>> found;
    std::error_code ec;
    for (fs::directory_iterator it(journals_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& file = it->path();
        if (file.extension() != ".json" || !isJournalId(file.stem().string()))
            continue;
        try {
            std::ifstream in(file, std::ios::binary);
            Journal j = journalFromJson(Json::parse(in));
            if (j.id != file.stem().string())
                continue;
            std::error_code timeError;
            found.emplace_back(fs::last_write_time(file, timeError), std::move(j));
        } catch (...) {
            // A journal that cannot be read cannot be continued.
        }
    }
    std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<Journal> out;
    for (auto& [when, j] : found)
        out.push_back(std::move(j));
    return out;
}

void JournalStore::save(const Journal& journal) const
{
    makePrivateFolder(journals_.parent_path());
    makePrivateFolder(journals_);
    const fs::path file = journals_ / (journal.id + ".json");
    const fs::path temp = journals_ / ("." + journal.id + ".json.tmp");
    // Texts that are not UTF-8 are replaced rather than refused: a journal
    // is always written.
    const std::string text = toJson(journal).dump(-1, ' ', false, Json::error_handler_t::replace);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw fs::filesystem_error("写入文件失败", temp, std::error_code(errno, std::generic_category()));
    try {
        writeAll(fd, text, temp);
        if (::fsync(fd) != 0)
            throw fs::filesystem_error("写入文件失败", temp, std::error_code(errno, std::generic_category()));
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    fs::rename(temp, file);
    syncFolder(journals_);
}

void JournalStore::remove(const Journal& journal) const noexcept
{
    if (!isJournalId(journal.id))
        return;
    std::error_code ec;
    fs::remove_all(work_ / journal.id, ec);
    fs::remove(journals_ / (journal.id + ".json"), ec);
    syncFolder(journals_);
}

fs::path JournalStore::workFolder(const Journal& journal) const
{
    if (!isJournalId(journal.id))
        throw std::runtime_error("journal id");
    makePrivateFolder(work_.parent_path());
    makePrivateFolder(work_);
    fs::path folder = work_ / journal.id;
    makePrivateFolder(folder);
    return folder;
}

void JournalStore::sweep() const noexcept
{
    try {
        std::vector<std::string> kept;
        for (const Journal& j : listAll())
            kept.push_back(j.id);
        std::error_code ec;
        // Damaged journals and stray temporary files go; readable ones stay.
        for (fs::directory_iterator it(journals_, ec), end; !ec && it != end; it.increment(ec)) {
            std::string stem = it->path().stem().string();
            bool ours = it->path().extension() == ".json" && isJournalId(stem);
            if (ours && std::find(kept.begin(), kept.end(), stem) == kept.end()) {
                std::error_code ignored;
                fs::remove(it->path(), ignored);
            }
        }
        ec.clear();
        std::vector<fs::path> stale;
        for (fs::directory_iterator it(work_, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            // A job that has only just begun has its folder before its journal.
            if (std::find(kept.begin(), kept.end(), name) == kept.end() && !workFolderInUse(it->path()))
                stale.push_back(it->path());
        }
        // Work folders of older builds: exactly "zelvo-uploader-" + UUID,
        // which the update's "zelvo-uploader-update-…" never matches.
        ec.clear();
        for (fs::directory_iterator it(fs::temp_directory_path(), ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            struct stat st {};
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
