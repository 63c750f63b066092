// The program's log: one line per event with a time stamp, in a file of the
// program's own that is rotated by size, and on stderr as well when asked.
// Any thread may write. A line that cannot be written (full disk, a folder
// that cannot be made) is dropped and never fails the caller; the first such
// loss is said once on stderr. Nothing that signs in (password, cookie,
// token, sign-in answer) is ever handed to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace zelvo {

struct LogSettings {
    std::filesystem::path folder;        // made 0700 when missing
    std::string name;                    // the file is NAME.log
    std::uintmax_t rotateAt = 1'000'000; // bytes; the file is renamed NAME.log.1 past this
    int files = 5;                       // files kept, the current one included
    // 1: every line on stderr too; 2: and each request's headers.
    int verbosity = 0;
};

// One log file. Most code writes through the process's log below.
class LogFile {
public:
    explicit LogFile(LogSettings settings);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Stamps `text` (line breaks made blanks) and writes it as one line.
    void write(std::string_view text);

    const LogSettings& settings() const { return settings_; }
    std::filesystem::path path() const { return settings_.folder / (settings_.name + ".log"); }

private:
    bool ready();
    void rotateIfFull(std::size_t adding);
    void lost(const std::string& why);

    LogSettings settings_;
    std::mutex mutex_;
    int fd_ = -1;
    bool toldLoss_ = false;
};

// Opens the process's log (a second call replaces the first) and writes the
// program's start with `program` ("zelvo 1.0.0 (build 7)") and the system.
void openLog(LogSettings settings, std::string_view program);
// Writes one line to the process's log; nothing before `openLog`.
void logLine(std::string_view text);
// Whether each request's headers are wanted: a cheap test for the callers
// that would otherwise build them for nothing.
bool logWantsHeaders();
// The process's log file, or empty before `openLog`.
std::filesystem::path logPath();

// "Linux 6.1.0-18-amd64 x86_64, Debian GNU/Linux 12 (bookworm)".
std::string systemDescription();

// The last `count` lines of `file` and of the files rotated before it, oldest
// first; empty when there are none.
std::string lastLogLines(const std::filesystem::path& file, std::size_t count);

} // namespace zelvo
