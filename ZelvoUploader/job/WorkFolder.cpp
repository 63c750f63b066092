#include "WorkFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "UserFolders.h"
#include "service/Errors.h"

namespace zelvo {

std::string makeUUID()
{
    std::random_device rd;
    std::array<unsigned char, 16> b{};
    for (auto& byte : b)
        byte = static_cast<unsigned char>(rd());
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

namespace {

int openFolder(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

} // namespace

WorkFolder::WorkFolder(std::filesystem::path path) : path_(std::move(path))
{
    makePrivateFolder(path_);
    lock_ = openFolder(path_);
    if (lock_ < 0)
        throw std::filesystem::filesystem_error("无法打开工作文件夹", path_,
                                                std::error_code(errno, std::generic_category()));
    // A look by `workFolderInUse` holds the lock for a moment only.
    for (int attempt = 0; ::flock(lock_, LOCK_EX | LOCK_NB) != 0; ++attempt) {
        if (errno != EWOULDBLOCK || attempt == 20) {
            ::close(lock_);
            throw AppError("这个上传正在另一个窗口或终端里进行");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

WorkFolder::~WorkFolder()
{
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
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace zelvo
