/*
 * Turns the argument list into an Args value, laying the given options over the defaults and
 * refusing the rest with std::invalid_argument. parseArgs walks the list once, and accounts from
 * the command line, a file or standard input all go through parseUser, so the same rules hold for
 * each source. Files and standard input are read during parsing, at the point where their flag
 * stands.
 */
#include "Args.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace zelvo::site {

const char* const usageText =
    "usage: zelvo-site --data DIR [--port N] [--user email:password:approved|pending|none]...\n"
    "                  [--users-file PATH] [--users-stdin] [--part-size BYTES] [--releases DIR]\n"
    "                  [--throttle BYTES_PER_SECOND] [--drop-unfinished-after SECONDS]\n"
    "                  [--head-timeout SECONDS] [--body-timeout SECONDS] [--test-faults]\n"
    "Accounts in a file or on standard input: one email:password:status a line.\n";

namespace {

// The whole text must be the number: "80" passes, while "80x", " 80" and an empty text fail. Both
// limits are inclusive, and a value too large for 64 bits is reported through `ec`.
std::int64_t number(const std::string& flag, const std::string& text, std::int64_t lo, std::int64_t hi)
{
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
        throw std::invalid_argument(flag + ": not a number in " + std::to_string(lo) + "…" + std::to_string(hi));
    return v;
}

// Accounts hold passwords: a file that others can read is refused rather
// than trusted.
std::string readUsersFile(const std::string& path)
{
    // O_NOFOLLOW refuses a path whose last part is a symbolic link. The checks below use the open
    // descriptor and not the path, so the file examined is the file read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw std::invalid_argument("--users-file: cannot open " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::invalid_argument("--users-file: not a regular file: " + path);
    }
    // The mask covers all group and other bits: 0600 passes, while 0640 leaves 040 and is refused.
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        throw std::invalid_argument("--users-file: " + path +
                                    " can be read or changed by other users; make it private (chmod 600)");
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    // A read interrupted by a signal returns -1 and is tried again, hence the separate test before
    // appending.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

} // namespace

std::vector<UserArg> parseUserLines(const std::string& text)
{
    std::vector<UserArg> users;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Without this, a file with CRLF line ends would give the status "approved\r", which
        // parseUser refuses.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        users.push_back(parseUser(line));
    }
    return users;
}

UserArg parseUser(const std::string& text)
{
    auto first = text.find(':');
    auto last = text.rfind(':');
    if (first == std::string::npos || first == last)
        throw std::invalid_argument("--user wants email:password:status");
    UserArg u{text.substr(0, first), text.substr(first + 1, last - first - 1), text.substr(last + 1)};
    if (u.email.empty() || u.email.find('@') == std::string::npos)
        throw std::invalid_argument("--user: not an e-mail address: " + u.email);
    if (u.password.empty())
        throw std::invalid_argument("--user: empty password for " + u.email);
    if (u.creator != "approved" && u.creator != "pending" && u.creator != "none")
        throw std::invalid_argument("--user: status must be approved, pending or none");
    return u;
}

Args parseArgs(const std::vector<std::string>& argv)
{
    Args a;
    bool haveData = false;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& flag = argv[i];
        // Moves `i` on to the value, so the loop then continues with the next flag. `flag` stays
        // bound to its own element, and error messages still name the right option. The next
        // argument is taken whatever it looks like: "--data --port" makes "--port" the folder.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= argv.size())
                throw std::invalid_argument(flag + " needs a value");
            return argv[++i];
        };
        // A repeated option overwrites its earlier value, except the account options, which add
        // up.
        if (flag == "--data") {
            a.data = value();
            haveData = true;
        } else if (flag == "--port") {
            a.port = static_cast<int>(number(flag, value(), 0, 65535));
        } else if (flag == "--user") {
            a.users.push_back(parseUser(value()));
        } else if (flag == "--users-file") {
            for (auto& u : parseUserLines(readUsersFile(value())))
                a.users.push_back(std::move(u));
        } else if (flag == "--users-stdin") {
            // Reads until the input ends, so parsing waits here for the sender to close it.
            std::string text{std::istreambuf_iterator<char>(std::cin), {}};
            for (auto& u : parseUserLines(text))
                a.users.push_back(std::move(u));
        } else if (flag == "--throttle") {
            a.throttle = number(flag, value(), 0, std::int64_t{1} << 40);
        } else if (flag == "--drop-unfinished-after") {
            a.dropUnfinishedAfter = number(flag, value(), 1, std::int64_t{1} << 40);
        } else if (flag == "--head-timeout") {
            a.headTimeout = number(flag, value(), 1, 3600);
        } else if (flag == "--body-timeout") {
            a.bodyTimeout = number(flag, value(), 1, 24 * 3600);
        } else if (flag == "--part-size") {
            a.partSize = number(flag, value(), 1, std::int64_t{1} << 32);
        } else if (flag == "--releases") {
            a.releases = value();
        } else if (flag == "--test-faults") {
            a.testFaults = true;
        } else {
            throw std::invalid_argument("unknown argument: " + flag);
        }
    }
    if (!haveData || a.data.empty())
        throw std::invalid_argument("--data DIR is required");
    return a;
}

} // namespace zelvo::site
