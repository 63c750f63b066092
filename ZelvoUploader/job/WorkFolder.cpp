/*
 * Gives a job a folder of its own and uses an flock on that folder to show that the job is
 * running. The constructor makes, opens and locks the folder, then checks that the path still
 * names what it locked, starting over if it was removed in between. The destructor removes the
 * folder unless it is to be kept, and lets go of the lock last. Others can ask about the lock
 * without taking the folder over.
 */
#include "WorkFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "UserFolders.h"
#include "common/Messages.h"
#include "service/Errors.h"

namespace zelvo {

std::string makeUUID()
{
    std::random_device rd;
    std::array<unsigned char, 16> b{};
    for (auto& byte : b)
        byte = static_cast<unsigned char>(rd());
    // The high bits of these two bytes mark version and variant: FF becomes 4F in the first and BF
    // in the second.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    // 32 digits, 4 hyphens and the closing zero.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

namespace {

int openFolder(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

[[noreturn]] void failOn(const std::filesystem::path& path)
{
    throw std::filesystem::filesystem_error(_("无法打开工作文件夹"), path,
                                            std::error_code(errno, std::generic_category()));
}

} // namespace

// A descriptor stays valid after its folder is removed, even if a new one gets the same name, so
// device and inode are compared.
bool namesFolder(int fd, const std::filesystem::path& path)
{
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

WorkFolder::WorkFolder(std::filesystem::path path) : path_(std::move(path))
{
    std::filesystem::create_directories(path_.parent_path());
    // The sweep of another program removes only folders whose lock it holds:
    // a folder it took between its making and our lock is made again.
    for (int round = 0;; ++round) {
        // An existing folder is fine: it may be one kept for continuing.
        if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST)
            failOn(path_);
        lock_ = openFolder(path_);
        if (lock_ < 0) {
            if (errno == ENOENT && round < 100)
                continue;
            failOn(path_);
        }
        // Another program's look or sweep holds the lock for a moment only;
        // a job holds it for as long as it runs.
        bool locked = false;
        // Tries for about two seconds (200 waits of 10 ms), but stops early once the folder is
        // gone from its path.
        for (int attempt = 0;; ++attempt) {
            if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if (errno != EWOULDBLOCK) {
                // close may change errno, which failOn reads.
                int error = errno;
                ::close(lock_);
                errno = error;
                failOn(path_);
            }
            if (attempt == 200 || !namesFolder(lock_, path_))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A lock on a folder already removed protects nothing, so it does not count.
        if (locked && namesFolder(lock_, path_))
            break;
        bool swept = !namesFolder(lock_, path_);
        ::close(lock_);
        lock_ = -1;
        // If the folder is still in place, another holder has outlasted the wait; if it was swept,
        // the next round makes it again.
        if (!swept || round == 100)
            throw AppError(_("这个上传正在另一个窗口或终端里进行"));
    }
    ::fchmod(lock_, 0700);
}

WorkFolder::~WorkFolder()
{
    // Removal comes before the lock is released, so nobody can lock the folder while it is being
    // emptied.
    if (!keep_) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ::close(lock_);
}

bool workFolderInUse(const std::filesystem::path& path)
{
    int fd = openFolder(path);
    if (fd < 0)
        return false;
    // A shared lock is refused while someone holds an exclusive one, as a job does. If it is
    // granted, closing the descriptor gives it back at once.
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace zelvo
