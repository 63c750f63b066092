#include "SwapScript.h"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BundleLayout.h"
#include "TreeDigest.h"

namespace zelvo {

std::string swapScript(pid_t pid)
{
    // The new bundle moves in only when it is still the verified one: its
    // digest right before the move must equal "$4". The old bundle is moved
    // aside rather than deleted first, and comes back when the new one
    // cannot be moved in: a failure halfway never leaves a half-deleted
    // program behind.
    return "while kill -0 " + std::to_string(pid) + " 2>/dev/null; do sleep 0.2; done\n" + treeDigestShell() +
           "sum=$(tree_digest \"$2\"); old=\"$1.old-$$\"\n"
           "if [ -n \"$4\" ] && [ \"${sum%% *}\" = \"$4\" ] && mv \"$1\" \"$old\"; then "
           "if mv \"$2\" \"$1\"; then rm -rf \"$old\"; else rm -rf \"$1\"; mv \"$old\" \"$1\"; fi; fi\n"
           "\"$1/" +
           kBundleLauncher + "\" & rm -rf \"$3\"";
}

namespace {

void writeAll(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Runs in the forked grandchild: only async-signal-safe calls from here on.
[[noreturn]] void execShell(char* const argv[], int reportFd)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s)
        signal(s, SIG_DFL);
    // Out of the way of the standard descriptors about to be replaced.
    int keep = ::fcntl(reportFd, F_DUPFD_CLOEXEC, 3);
    if (keep < 0)
        ::_exit(127);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    // Nothing of this process (sockets, the display connection) lives on in
    // the script, except the pipe that reports a failed start.
    if (keep > 3)
        ::close_range(3, static_cast<unsigned>(keep - 1), 0);
    ::close_range(static_cast<unsigned>(keep + 1), ~0u, 0);
    ::execv("/bin/sh", argv);
    int error = errno;
    writeAll(keep, &error, sizeof error);
    ::_exit(127);
}

} // namespace

void startSwap(pid_t pid, const std::filesystem::path& running, const std::filesystem::path& next,
               const std::filesystem::path& folder, const std::string& digest)
{
    // Everything the children need is built before forking.
    std::string script = swapScript(pid);
    std::vector<std::string> args = {"sh",  "-c", script, "update", running.string(), next.string(), folder.string(),
                                     digest};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");

    pid_t child = ::fork();
    if (child < 0) {
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    if (child == 0) {
        // The middle process: a new session, then a grandchild that init
        // adopts once this one leaves.
        ::close(report[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild < 0) {
            int error = errno;
            writeAll(report[1], &error, sizeof error);
            ::_exit(1);
        }
        if (grandchild == 0)
            execShell(argv.data(), report[1]);
        ::_exit(0);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word when the shell has started.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error))
        throw std::system_error(error, std::generic_category(), "/bin/sh");
}

} // namespace zelvo
