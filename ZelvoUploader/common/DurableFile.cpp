/*
 * Replaces a file by way of a temporary sibling that is filled, synced, closed and renamed over
 * the target, and tightens the modes of files that other code writes. The order matters: a rename
 * that reached the disk before the data could leave a short file under the final name. Failures up
 * to the rename remove the sibling and throw, while the noexcept helpers drop theirs.
 */
#include "common/DurableFile.h"
#include "common/Messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace zelvo {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& file, int error)
{
    throw fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

fs::path folderOf(const fs::path& path)
{
    // A bare name such as "a.json" has an empty parent, which open() would refuse.
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

void syncFile(const fs::path& file) noexcept
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void syncFolder(const fs::path& folder) noexcept
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void writeFileDurably(const fs::path& path, std::string_view content, mode_t mode, bool durable)
{
    // Hidden, and named after the writer: never taken for the file itself,
    // never shared (and truncated) by two writers.
    static std::atomic<unsigned long> serial{0};
    // Beside the target, since rename cannot cross file systems: "d/a.json" gives
    // "d/.a.json.tmp-PID-1" on the first call.
    const fs::path temp = folderOf(path) / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                                            "-" + std::to_string(++serial));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        fail(_("写入文件失败"), temp, errno);
    auto abandon = [&](const char* what) {
        // Saved first, since close and unlink may overwrite errno.
        int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        fail(what, temp, error);
    };
    // The mode asked for, whatever the umask.
    if (::fchmod(fd, mode) != 0)
        abandon(_("写入文件失败"));
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t w = ::write(fd, content.data() + done, content.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            abandon(_("写入文件失败"));
        // A write may take less than offered: 4 of 10 bytes taken leaves 6 for the next turn.
        done += static_cast<std::size_t>(w);
    }
    if (durable && ::fsync(fd) != 0)
        abandon(_("写入文件失败"));
    // `abandon` must not be used from here on: it would close `fd` again, and another thread may
    // have been given that number.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        fail(_("写入文件失败"), temp, error);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        fail(_("写入文件失败"), path, error);
    }
    if (durable)
        syncFolder(folderOf(path));
}

void preparePrivateFile(const fs::path& file) noexcept
{
    std::error_code ec;
    fs::create_directories(folderOf(file), ec);
    fs::permissions(folderOf(file), fs::perms::owner_all, fs::perm_options::replace, ec);
    // O_EXCL leaves an existing file and its content alone; the mode set below then still reaches
    // it.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
}

void makeWrittenFilePrivate(const fs::path& file) noexcept
{
    std::error_code ec;
    fs::permissions(folderOf(file), fs::perms::owner_all, fs::perm_options::replace, ec);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    syncFile(file);
    syncFolder(folderOf(file));
}

} // namespace zelvo
