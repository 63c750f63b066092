// Whole-file writes that a crash or power cut never leaves half done.
#pragma once

#include <filesystem>
#include <string_view>

namespace zelvo::site {

// Writes to a temporary file beside `path`, syncs it, then renames it over
// `path`. Throws std::system_error on failure (the old file stays). Without
// `durable` the sync is skipped: for files that can be rebuilt after a crash.
void writeAtomically(const std::filesystem::path& path, std::string_view content, bool durable = true);

// Reads a whole file; throws std::system_error when it cannot.
std::string readFile(const std::filesystem::path& path);

} // namespace zelvo::site
