#include "Args.h"

#include <charconv>
#include <stdexcept>

namespace zelvo::site {

const char* const usageText =
    "usage: zelvo-site --data DIR [--port N] [--user email:password:approved|pending|none]...\n"
    "                  [--part-size BYTES] [--releases DIR] [--test-faults]\n";

namespace {

std::int64_t number(const std::string& flag, const std::string& text, std::int64_t lo, std::int64_t hi)
{
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
        throw std::invalid_argument(flag + ": not a number in " + std::to_string(lo) + "…" + std::to_string(hi));
    return v;
}

} // namespace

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
        auto value = [&]() -> const std::string& {
            if (i + 1 >= argv.size())
                throw std::invalid_argument(flag + " needs a value");
            return argv[++i];
        };
        if (flag == "--data") {
            a.data = value();
            haveData = true;
        } else if (flag == "--port") {
            a.port = static_cast<int>(number(flag, value(), 0, 65535));
        } else if (flag == "--user") {
            a.users.push_back(parseUser(value()));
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
