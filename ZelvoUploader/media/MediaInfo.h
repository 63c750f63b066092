// The measured description of a movie file that every later step reads.
#pragma once

#include <algorithm>
#include <string>

namespace zelvo {

struct MediaInfo {
    double duration = 0; // seconds, finite and > 0
    int width = 0;       // displayed size: after the display matrix
    int height = 0;
    double fps = 0;        // nominal (average) frame rate
    std::string codec;     // four-character code of the video, "?" when unknown
    double bitrate = 0;    // video only, bits per second; 0 when unknown
    bool canRemux = false; // may be rewrapped into MP4 untouched

    int shortSide() const { return std::min(width, height); }
};

} // namespace zelvo
