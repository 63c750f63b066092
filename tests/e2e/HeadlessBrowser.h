// Runs Debian's chromium headless on one page and collects what the page
// writes with console.log, until a line with a given prefix shows up.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace zelvo::test {

bool haveChromium();

// The first console message starting with `prefix` (the prefix removed), or
// none when it does not come within `wait`. The browser is ended either way.
std::optional<std::string> consoleLine(const std::string& url, const std::string& prefix,
                                       const std::filesystem::path& scratch,
                                       std::chrono::seconds wait = std::chrono::seconds(45));

} // namespace zelvo::test
