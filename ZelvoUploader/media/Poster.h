// One frame of a movie as a JPEG, for the thumbnail and the version's poster.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

namespace zelvo {

// The frame at min(0.2 × duration, 30 s), upright, scaled down to fit
// 960 × 960 (never enlarged), as JPEG bytes. AppError "截取封面失败" when no
// image comes out; MediaError when FFmpeg cannot read the file;
// CancelledError when stopped.
std::string posterJPEG(const std::filesystem::path& source, double duration, std::stop_token stop = {});

// Where the poster is taken, in seconds from the start.
double posterTime(double duration);

} // namespace zelvo
