/*
 * Runs Chromium as a child process whose stderr goes to a log file, and polls that file for a
 * console message. consoleLine forks, then rereads the log through findLine until a match, the
 * child's exit or the deadline. The log is the only way page output gets back to the caller, so
 * its path must be the same on both sides of the fork.
 */
#include "HeadlessBrowser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <vector>

namespace zelvo::test {

namespace {

const char* const kChromium = "/usr/bin/chromium";

std::optional<std::string> findLine(const std::filesystem::path& log, const std::string& prefix)
{
    std::ifstream in(log);
    std::string line;
    // Console messages arrive as: …:INFO:CONSOLE…] "<message>", source: …
    const std::string marker = "\"" + prefix;
    while (std::getline(in, line)) {
        // The opening quote in the marker ties the prefix to the start of the message: for prefix
        // `done:`, the text `"done:42", source: …` gives `42`, while `"not done:42"` is passed
        // over.
        auto at = line.find(marker);
        if (at == std::string::npos || line.find("CONSOLE") == std::string::npos)
            continue;
        auto from = at + marker.size();
        auto end = line.find('"', from);
        return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    return std::nullopt;
}

} // namespace

bool haveChromium()
{
    return ::access(kChromium, X_OK) == 0;
}

std::optional<std::string> consoleLine(const std::string& url, const std::string& prefix,
                                       const std::filesystem::path& scratch, std::chrono::seconds wait)
{
    std::filesystem::create_directories(scratch / "profile");
    auto log = scratch / "chromium.log";
    std::vector<std::string> args{kChromium,
                                  "--headless",
                                  "--no-sandbox",
                                  "--disable-gpu",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--no-first-run",
                                  "--user-data-dir=" + (scratch / "profile").string(),
                                  "--autoplay-policy=no-user-gesture-required",
                                  "--enable-logging=stderr",
                                  "--v=0",
                                  url};
    // These pointers lead into the strings of `args`, which must stay unchanged until execv.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0); // its helpers join this group, so one signal ends them all
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(fd, STDERR_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The group is set in the parent too, so it exists whichever process runs first; the
    // kill(-pid) below depends on it.
    if (pid < 0)
        return std::nullopt;
    ::setpgid(pid, pid);

    std::optional<std::string> found;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (!found && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        found = findLine(log, prefix);
        int status = 0;
        // The child may log the line and exit just after the read above, so its log is read once
        // more.
        if (!found && ::waitpid(pid, &status, WNOHANG) == pid) {
            found = findLine(log, prefix);
            // waitpid has already reaped the child, so -1 keeps the kill below from using its
            // number.
            pid = -1;
            break;
        }
    }
    if (pid > 0) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return found;
}

} // namespace zelvo::test
