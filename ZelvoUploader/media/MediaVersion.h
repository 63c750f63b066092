// The FFmpeg that measures and makes the films, as its libraries say, for the
// log and the support report.
#pragma once

#include <string>

namespace zelvo {

// "FFmpeg 5.1.4-0+deb12u1 (libavformat 59.27.100, libavcodec 59.37.100)".
std::string ffmpegVersion();

} // namespace zelvo
