// The site's command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::site {

struct UserArg {
    std::string email;
    std::string password;
    std::string creator;   // "approved", "pending" or "none"
};

struct Args {
    std::filesystem::path data;
    int port = 8080;
    std::vector<UserArg> users;
    std::int64_t partSize = 8 * 1024 * 1024;
    std::optional<std::filesystem::path> releases;
    bool testFaults = false;
};

// Throws std::invalid_argument with a message fit for the terminal.
Args parseArgs(const std::vector<std::string>& argv);
// "email:password:status" — the password may itself contain colons.
UserArg parseUser(const std::string& text);

extern const char* const usageText;

} // namespace zelvo::site
