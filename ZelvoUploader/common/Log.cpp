#include "common/Log.h"
#include "common/Messages.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace zelvo {

namespace fs = std::filesystem;

namespace {

// "2026-12-17T21:13:13.123Z"
std::string timeStamp()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char text[96]; // room for any int the compiler imagines in each field
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, now.tv_nsec / 1'000'000);
    return text;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

fs::path rotated(const fs::path& file, int n)
{
    return fs::path(file.string() + "." + std::to_string(n));
}

} // namespace

LogFile::LogFile(LogSettings settings) : settings_(std::move(settings))
{
}

LogFile::~LogFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void LogFile::lost(const std::string& why)
{
    if (toldLoss_)
        return;
    toldLoss_ = true;
    std::fprintf(stderr, _("日志写不进 %s（%s），这次运行有的日志行没有记下\n"), path().c_str(), why.c_str());
}

// The file open for appending, its folder made private first.
bool LogFile::ready()
{
    if (fd_ >= 0)
        return true;
    std::error_code ec;
    fs::create_directories(settings_.folder, ec);
    if (!ec)
        fs::permissions(settings_.folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) {
        lost(ec.message());
        return false;
    }
    fd_ = ::open(path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        lost(std::strerror(errno));
        return false;
    }
    // Private also when it was made before with other rights; what is not
    // a plain file (a device the user put there) is left as it is.
    struct stat made {};
    if (::fstat(fd_, &made) == 0 && S_ISREG(made.st_mode))
        ::fchmod(fd_, 0600);
    return true;
}

// Past the size limit the file becomes NAME.log.1, the older ones move one
// up and the oldest goes. Another process writing the same log may have
// rotated it already: then this one only opens the new file.
void LogFile::rotateIfFull(std::size_t adding)
{
    struct stat mine {};
    if (::fstat(fd_, &mine) != 0 || mine.st_size == 0 ||
        static_cast<std::uintmax_t>(mine.st_size) + adding <= settings_.rotateAt)
        return;
    ::flock(fd_, LOCK_EX);
    struct stat named {};
    const fs::path file = path();
    const bool stillOurs =
        ::stat(file.c_str(), &named) == 0 && named.st_ino == mine.st_ino && named.st_dev == mine.st_dev;
    if (stillOurs) {
        std::error_code ec;
        if (settings_.files <= 1) {
            fs::remove(file, ec);
        } else {
            for (int n = settings_.files - 1; n > 1; --n)
                if (fs::exists(rotated(file, n - 1), ec))
                    fs::rename(rotated(file, n - 1), rotated(file, n), ec);
            fs::rename(file, rotated(file, 1), ec);
        }
    }
    ::close(fd_); // lets go of the lock too
    fd_ = -1;
}

void LogFile::write(std::string_view text)
{
    std::string line = timeStamp() + " " + std::to_string(::getpid()) + " ";
    line.reserve(line.size() + text.size() + 1);
    for (char c : text)
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    line.push_back('\n');

    std::lock_guard lock(mutex_);
    if (settings_.verbosity > 0) {
        // Over the progress line a terminal may be showing; it is redrawn.
        if (::isatty(2))
            writeAll(2, "\r\x1b[K");
        writeAll(2, line);
    }
    if (!ready())
        return;
    rotateIfFull(line.size());
    if (!ready())
        return;
    if (!writeAll(fd_, line))
        lost(std::strerror(errno));
}

namespace {

std::mutex processLogMutex;
std::shared_ptr<LogFile> processLog;
std::atomic<int> processVerbosity{0};

std::shared_ptr<LogFile> currentLog()
{
    std::lock_guard lock(processLogMutex);
    return processLog;
}

} // namespace

void openLog(LogSettings settings, std::string_view program)
{
    processVerbosity = settings.verbosity;
    auto log = std::make_shared<LogFile>(std::move(settings));
    {
        std::lock_guard lock(processLogMutex);
        processLog = log;
    }
    log->write("start " + std::string(program) + " on " + systemDescription());
}

void logLine(std::string_view text)
{
    if (std::shared_ptr<LogFile> log = currentLog())
        log->write(text);
}

bool logWantsHeaders()
{
    return processVerbosity.load(std::memory_order_relaxed) >= 2;
}

fs::path logPath()
{
    std::shared_ptr<LogFile> log = currentLog();
    return log ? log->path() : fs::path();
}

std::string systemDescription()
{
    std::string text;
    utsname u{};
    if (::uname(&u) == 0)
        text = std::string(u.sysname) + " " + u.release + " " + u.machine;
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (!line.starts_with("PRETTY_NAME="))
            continue;
        std::string name = line.substr(12);
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\''))
            name = name.substr(1, name.size() - 2);
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

std::string lastLogLines(const fs::path& file, std::size_t count)
{
    // Newest file first, until enough lines are in hand.
    std::deque<std::string> lines;
    for (int n = 0; n < 100 && lines.size() < count; ++n) {
        std::ifstream in(n == 0 ? file : rotated(file, n), std::ios::binary);
        if (!in)
            break;
        std::vector<std::string> these;
        for (std::string line; std::getline(in, line);)
            these.push_back(std::move(line));
        for (auto it = these.rbegin(); it != these.rend() && lines.size() < count; ++it)
            lines.push_front(std::move(*it));
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

} // namespace zelvo
