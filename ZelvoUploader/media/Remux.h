// Rewraps a movie into MP4 without re-encoding (index at the front).
#pragma once

#include <filesystem>
#include <stop_token>

namespace zelvo {

// Copies the video, audio and subtitle streams that MP4 can carry; tracks
// it cannot (timecode, data) are left out. AppError "无法封装这个文件" when
// the muxer refuses; MediaError when reading or writing fails midway;
// CancelledError when stopped. A half-written destination is left behind.
void remux(const std::filesystem::path& source, const std::filesystem::path& to, std::stop_token stop = {});

} // namespace zelvo
