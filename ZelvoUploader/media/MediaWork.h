// The media work that the job and the window ask for (measuring, the poster
// frame, rewrapping, re-encoding) as one table of functions. The window loads
// it from a module of its own when a film first needs it, so that FFmpeg and
// its two hundred libraries are not loaded before the window shows.
#pragma once

#include "media/MediaInfo.h"
#include "media/OutputSize.h"
#include "media/Transcode.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace zelvo {

struct MediaWork {
    MediaInfo (*probe)(const std::filesystem::path& file, std::stop_token stop);
    std::string (*posterJPEG)(const std::filesystem::path& source, double duration, std::stop_token stop);
    void (*remux)(const std::filesystem::path& source, const std::filesystem::path& to, std::stop_token stop);
    FrameSize (*transcode)(const std::filesystem::path& source, const std::filesystem::path& to, const MediaInfo& info,
                           std::optional<int> shortSide, double bitrate, const MediaProgress& progress,
                           std::stop_token stop);
    std::string (*version)();
};

} // namespace zelvo

// The module's one entry point. `layout` is the caller's sizeof(MediaWork):
// a module from another build answers null instead of a table that does not fit.
extern "C" const zelvo::MediaWork* zelvo_media_work(std::size_t layout);
