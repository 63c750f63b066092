// Reading from the terminal without echo, and knowing whether stderr is one.
#pragma once

#include <optional>
#include <string>

namespace zelvo::cli {

// Prints `prompt` on stderr and reads one line; `hidden` turns echo off.
std::optional<std::string> readLine(const std::string& prompt, bool hidden);
// One line from standard input (for piped passwords).
std::optional<std::string> readStdinLine();
bool stderrIsTerminal();

} // namespace zelvo::cli
