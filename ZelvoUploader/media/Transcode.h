// Re-encodes a movie into an H.264/AAC MP4 that browsers play: the main file
// at the source's size, or a rendition scaled to a given short side.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

#include "media/MediaInfo.h"
#include "media/OutputSize.h"

namespace zelvo {

// Called from the transcoding thread with fractions in [0, 1].
using MediaProgress = std::function<void(double fraction)>;

// Writes `to` (an existing file there is deleted first) and returns the
// output's size. Video: upright, square pixels at the displayed aspect,
// deinterlaced when the source is interlaced, BT.709, 8-bit 4:2:0, H.264 High
// at the average `bitrate`, never more than a second of time between key
// frames whatever the frame rate does. Audio: every track
// mixed into one stereo 48 kHz AAC track at 192 kbit/s; none without audio.
// Failures are AppErrors with the fixed messages, MediaError when FFmpeg
// cannot open the source, CancelledError when stopped (within one frame).
// The destination is not deleted on failure.
FrameSize transcode(const std::filesystem::path& source, const std::filesystem::path& to, const MediaInfo& info,
                    std::optional<int> shortSide, double bitrate, const MediaProgress& progress,
                    std::stop_token stop = {});

} // namespace zelvo
