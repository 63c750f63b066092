// The small shell script that replaces the bundle once the program has
// ended, started as a detached process.
#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace zelvo {

// Waits until `pid` has ended, then replaces "$1" (the running bundle) by
// "$2" (the new one) when the tree digest of "$2" (see TreeDigest.h) still
// equals "$4", keeping the old one when it does not or the move fails;
// starts the launcher of whatever bundle is at "$1" and removes "$3" (the
// extraction folder). The paths reach it only as arguments.
std::string swapScript(pid_t pid);

// Starts "/bin/sh -c <script> update <running> <next> <folder> <digest>" in
// a new session, not as a child of this process, with its input and output
// on the null device. Does not wait for it. Throws std::system_error when
// the shell cannot be started.
void startSwap(pid_t pid, const std::filesystem::path& running, const std::filesystem::path& next,
               const std::filesystem::path& folder, const std::string& digest);

} // namespace zelvo
