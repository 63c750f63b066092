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
    std::string creator; // "approved", "pending" or "none"
};

struct Args {
    std::filesystem::path data;
    int port = 8080;
    std::vector<UserArg> users;
    std::int64_t partSize = 8 * 1024 * 1024;
    std::optional<std::filesystem::path> releases;
    bool testFaults = false;
    // Request bodies are read no faster than this (0: as fast as they come).
    std::int64_t throttle = 0;
    // Unfinished uploads with no new part for this long are dropped.
    std::int64_t dropUnfinishedAfter = 7 * 24 * 3600;
    // A request head must arrive whole within `headTimeout` seconds; a body
    // within `bodyTimeout` seconds plus one second per 16 KiB it announces.
    std::int64_t headTimeout = 20;
    std::int64_t bodyTimeout = 60;
};

// Throws std::invalid_argument with a message fit for the terminal.
Args parseArgs(const std::vector<std::string>& argv);
// "email:password:status" — the password may itself contain colons.
UserArg parseUser(const std::string& text);
// One such account per line; blank lines and lines starting with "#" are skipped.
std::vector<UserArg> parseUserLines(const std::string& text);

extern const char* const usageText;

} // namespace zelvo::site
