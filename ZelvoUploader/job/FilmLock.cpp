#include "FilmLock.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "UserFolders.h"
#include "WorkFolder.h"
#include "common/Errors.h"
#include "common/Messages.h"

namespace zelvo {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How often a waiting process looks whether the lock was freed.
constexpr auto kLookAgain = 200ms;

// FNV-1a: a stable name for the film and its place, the same in every build
// and program, that fits in a file name whatever the path's length.
std::string lockName(const fs::path& film, const UploadTarget& to)
{
    std::error_code ec;
    fs::path real = fs::weakly_canonical(fs::absolute(film), ec);
    if (ec)
        real = fs::absolute(film).lexically_normal();
    const std::string key = to.site + '\n' + to.account + '\n' + to.projectId + '\n' + real.string();
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(hash));
    return name;
}

} // namespace

std::optional<FilmLock> FilmLock::tryTake(const fs::path& folder, const fs::path& film, const UploadTarget& to)
{
    makePrivateFolder(folder);
    const fs::path file = folder / lockName(film, to);
    // A holder removes the file as it lets go: a lock taken on a file that
    // no longer has its name is no lock, and the file is made again.
    for (;;) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw fs::filesystem_error(_("无法打开上传锁"), file, std::error_code(errno, std::generic_category()));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return std::nullopt;
            if (error == EINTR)
                continue;
            throw fs::filesystem_error(_("无法打开上传锁"), file, std::error_code(error, std::generic_category()));
        }
        if (namesFolder(fd, file))
            return FilmLock(file, fd);
        ::close(fd);
    }
}

FilmLock FilmLock::take(const fs::path& folder, const fs::path& film, const UploadTarget& to, std::stop_token stop,
                        const std::function<void()>& busy)
{
    std::mutex mutex;
    std::condition_variable_any never;
    for (bool waited = false;; waited = true) {
        if (stop.stop_requested())
            throw CancelledError();
        if (std::optional<FilmLock> lock = tryTake(folder, film, to)) {
            lock->waited_ = waited;
            return std::move(*lock);
        }
        if (!waited && busy)
            busy();
        std::unique_lock hold(mutex);
        never.wait_for(hold, stop, kLookAgain, [] { return false; });
    }
}

FilmLock::FilmLock(FilmLock&& other) noexcept
    : file_(std::move(other.file_)),
      fd_(std::exchange(other.fd_, -1)),
      waited_(other.waited_)
{
}

FilmLock::~FilmLock()
{
    if (fd_ < 0)
        return;
    // Removed while still held, so that no one takes the name meanwhile.
    ::unlink(file_.c_str());
    ::close(fd_);
}

fs::path filmLockFolder()
{
    return userStateFolder() / "locks";
}

} // namespace zelvo
