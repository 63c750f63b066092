/*
 * Forks and executes the site with pipes on its standard input and output, feeds it the input, and
 * learns the port from the first line it prints. Once the constructor returns, the site is
 * listening and stop or the destructor ends it. The process id and the output pipe are reset when
 * released, so stopping twice does nothing more.
 */
#include "SiteProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace zelvo::test {

SiteProcess::SiteProcess(const std::filesystem::path& data, const std::vector<std::string>& args,
                         const std::string& input)
{
    std::vector<std::string> all{ZELVO_SITE_PATH, "--data", data.string(), "--port", "0"};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of `all`, which must stay unchanged until execv.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    int inFds[2];
    // Close-on-exec drops the child's spare pipe ends; the dup2 copies stay open. Otherwise the
    // child would hold the writing end of its own input and never see it end.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (::pipe2(inFds, O_CLOEXEC) != 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    // If execv fails, _exit skips the exit handlers copied from the test, and the parent sees the
    // output end before any ready line.
    if (pid_ == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(inFds[0], STDIN_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ::close(inFds[0]);
    // A site that ends before reading its input must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    // Small enough for the pipe's buffer: written whole, then closed.
    for (std::size_t done = 0; pid_ > 0 && done < input.size();) {
        ssize_t n = ::write(inFds[1], input.data() + done, input.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(inFds[1]);
    out_ = pipeFds[0];
    if (pid_ < 0)
        throw std::runtime_error("fork failed");

    const std::string ready = "zelvo-site listening on http://127.0.0.1:";
    std::string line;
    // One deadline covers all reads together, not each poll anew.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        char buf[256];
        ssize_t n =
            left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0 ? ::read(out_, buf, sizeof buf) : -1;
        // Zero means the site closed its output; -1 covers a timeout or a failed poll or read.
        if (n <= 0) {
            // The destructor does not run when the constructor throws, so the child is ended here.
            stop(SIGKILL);
            throw std::runtime_error("zelvo-site did not start: " + line);
        }
        line.append(buf, static_cast<std::size_t>(n));
    }
    line = line.substr(0, line.find('\n'));
    if (line.rfind(ready, 0) != 0) {
        stop(SIGKILL);
        throw std::runtime_error("unexpected first line: " + line);
    }
    // stoi stops at the first character that is not a digit: a line ending in ":40123" gives
    // 40123.
    port_ = std::stoi(line.substr(ready.size()));
}

SiteProcess::~SiteProcess()
{
    stop(SIGTERM);
}

int SiteProcess::stop(int signal)
{
    int code = -1;
    if (pid_ > 0) {
        ::kill(pid_, signal);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status))
            code = WEXITSTATUS(status);
        // The number may now go to another process, so it must not be signalled again.
        pid_ = -1;
    }
    // Closed only after the wait, so the site can still write while it shuts down.
    if (out_ >= 0) {
        ::close(out_);
        out_ = -1;
    }
    return code;
}

} // namespace zelvo::test
