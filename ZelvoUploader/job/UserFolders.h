// The user's own folders for the uploader, after the XDG rules: state
// ($XDG_STATE_HOME or ~/.local/state) keeps the journals of unfinished
// uploads, cache ($XDG_CACHE_HOME or ~/.cache) the jobs' work folders.
#pragma once

#include <filesystem>

namespace zelvo {

std::filesystem::path userStateFolder(); // …/zelvo-uploader
std::filesystem::path userCacheFolder(); // …/zelvo-uploader

// Creates `folder` and missing parents; the last one gets mode 0700 (also
// when it already existed). Throws the file system's error.
void makePrivateFolder(const std::filesystem::path& folder);

// Makes a file readable and writable by its owner alone; failures ignored.
void makePrivateFile(const std::filesystem::path& file);

} // namespace zelvo
