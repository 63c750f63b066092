// The text a creator hands support when something went wrong: versions, the
// site and how fast it answers, the sign-in state, the unfinished uploads,
// free space where the work files go, the settings and the log's last
// lines. Never a password, cookie or token. The window and `zelvo diagnose`
// give the same text.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "job/Journal.h"
#include "service/ZelvoAPI.h"

namespace zelvo {

struct DiagnosisFacts {
    std::string program; // "zelvo 1.0.0 (build 7)"
    // What only the program knows, after the program's line: {"Qt", "6.4.2"}.
    std::vector<std::pair<std::string, std::string>> versions;
    std::filesystem::path settingsFile; // shown with secret values left out
    std::filesystem::path logFile;
    std::string siteProblem; // why there is no client: the address as typed is not one
};

inline constexpr std::size_t kDiagnosisLogLines = 200;

// Asks the site once (its answer time and the sign-in state), when there is
// a client; everything else is read from this machine.
std::string diagnosis(const ZelvoAPI* api, const JournalStore& store, const DiagnosisFacts& facts,
                      std::stop_token stop = {});

// A settings line as the report shows it: the value of a key that names a
// password, token, cookie or secret replaced by "…".
std::string shownSetting(const std::string& line);

} // namespace zelvo
