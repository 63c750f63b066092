// The picture chain from decoded frames to frames ready for an encoder:
// deinterlacing, resize to square pixels, conversion to BT.709 colours (with
// tone mapping for HDR), the display matrix's quarter turns and 8-bit 4:2:0.
// Built for the first frame and rebuilt when the decoded format changes.
#pragma once

#include <string>

#include "media/FFmpegPtr.h"

namespace zelvo {

// How the stream says its pictures were scanned.
enum class Scan { unknown, progressive, topFieldFirst, bottomFieldFirst };

// From the container's or codec's field order.
Scan scanOf(const AVCodecParameters* codec);

struct VideoFilterSpec {
    int width = 0;          // output size, after the quarter turns
    int height = 0;
    int clockwiseQuarterTurns = 0;
    bool fullRange = false; // JPEG range (for stills) instead of video range
    Scan scan = Scan::unknown;
};

class VideoFilter {
public:
    explicit VideoFilter(VideoFilterSpec settings, AVRational timeBase);

    // Feeds one decoded frame, or null at the end. An AVERROR on failure.
    int push(AVFrame* frame);
    // 0 with a frame (its time in the time base given above), AVERROR(EAGAIN)
    // when more input is needed, AVERROR_EOF at the end.
    int pull(AVFrame* frame);

    // The filter description for frames like `frame` (exposed for tests).
    std::string describe(const AVFrame* frame) const;

private:
    int build(const AVFrame* frame);

    VideoFilterSpec spec_;
    AVRational timeBase_;
    ff::FilterGraph graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int format_ = -1, width_ = 0, height_ = 0;
};

// True for BT.2020 PQ or HLG pictures, which need tone mapping.
bool isHDR(const AVFrame* frame);

} // namespace zelvo
