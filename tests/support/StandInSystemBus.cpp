/*
 * Runs a private dbus-daemon and points DBUS_SYSTEM_BUS_ADDRESS at it for the lifetime of the
 * object. On request it also starts a Python script that is given the bus address and is steered
 * over pipes, one line and one answer at a time. Destruction ends the script, then the bus, and
 * puts the variable back.
 */
#include "support/StandInSystemBus.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zelvo::test {

namespace {

// Starts `argv` with its standard input and output on pipes of ours.
pid_t spawnPiped(std::vector<std::string> argv, std::FILE** in, std::FILE** out)
{
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (r != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    *in = fdopen(toChild[1], "w");
    *out = fdopen(fromChild[0], "r");
    return pid;
}

// Blocks until a line arrives and strips its line ending. End of file means the child has gone,
// and that throws rather than returning an empty line.
std::string readLine(std::FILE* from)
{
    char line[4096];
    if (!std::fgets(line, sizeof line, from))
        throw std::runtime_error("the stand-in ended");
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// The guard matters because kill() gives such values a wider meaning: 0 signals the caller's own
// process group and -1 every process it may signal. The wait then reaps the child, so no zombie is
// left.
void end(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

StandInSystemBus::StandInSystemBus(bool services)
{
    std::FILE* busIn = nullptr;
    std::FILE* busOut = nullptr;
    bus_ = spawnPiped({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                       "--address=unix:path=" + (dir_ / "bus").string()},
                      &busIn, &busOut);
    // The daemon prints its address on standard output, so this read also waits until it has one
    // to give.
    address_ = readLine(busOut);
    std::fclose(busIn);
    std::fclose(busOut);
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        hadAddress_ = true;
        // Copied into a string, since the setenv below may invalidate the pointer from getenv.
        oldAddress_ = old;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    if (!services)
        return;
    try {
        startServices();
    } catch (...) {
        // No destructor runs for a constructor that throws: end what began.
        end(services_);
        end(bus_);
        restoreAddress();
        throw;
    }
}

void StandInSystemBus::startServices()
{
    services_ = spawnPiped({"/usr/bin/python3", ZELVO_STAND_IN_SCRIPT, address_}, &toServices_, &fromServices_);
    // Holds the constructor until the script reports itself ready, so a test doesn't begin before
    // that.
    if (readLine(fromServices_) != "ready")
        throw std::runtime_error("the stand-in services did not start");
}

// Returns only after the script answers "ok". The flush is needed because a stream on a pipe is
// buffered, and without it both sides would wait for each other.
void StandInSystemBus::say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), toServices_);
    std::fflush(toServices_);
    if (readLine(fromServices_) != "ok")
        throw std::runtime_error("the stand-in did not take: " + line);
}

StandInSystemBus::~StandInSystemBus()
{
    if (toServices_)
        std::fclose(toServices_); // end of input: it quits
    if (services_ > 0) {
        int status = 0;
        waitpid(services_, &status, 0);
    }
    // Closed only after the script has exited, so anything it still writes while quitting doesn't
    // meet a broken pipe. The bus goes last, as the script was given its address.
    if (fromServices_)
        std::fclose(fromServices_);
    end(bus_);
    restoreAddress();
}

void StandInSystemBus::restoreAddress() const
{
    if (hadAddress_)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", oldAddress_.c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace zelvo::test
