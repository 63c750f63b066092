// Which files are films, the films of a folder, and measuring many films at
// once: what several films chosen together, a dropped folder and a watched
// export folder share.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

#include "media/MediaInfo.h"

namespace zelvo {

// A movie by its name: one of the extensions the window's file chooser
// offers (.mov, .mp4, .mkv, …), in any letter case.
bool hasFilmExtension(const std::filesystem::path& file);

// A file still being written or not meant to be seen: hidden (".name"),
// or ending in ".part" or ".tmp".
bool isPartialName(const std::filesystem::path& file);

struct FolderFilms {
    std::vector<std::filesystem::path> films; // by name
    int skipped = 0;                          // files that are not films
};

// The films directly in `folder` (not in its subfolders), sorted by name.
// Hidden and partial files are neither films nor counted as skipped.
// Throws the file system's error when the folder cannot be read.
FolderFilms filmsInFolder(const std::filesystem::path& folder);

// One film's measurement, or why it could not be measured.
struct Measured {
    std::optional<MediaInfo> info;
    std::exception_ptr error; // set when `info` is not
};

// Probes every file, up to `threads` at once (0: one per core, at most 4),
// and returns the results in the files' order. CancelledError when stopped.
std::vector<Measured> probeAll(const std::vector<std::filesystem::path>& files, std::stop_token stop = {},
                               unsigned threads = 0);

} // namespace zelvo
