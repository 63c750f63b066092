// The picture chain from decoded frames to frames ready for an encoder:
// deinterlacing, resize to square pixels, conversion to BT.709 colours (with
// tone mapping for HDR), the display matrix's quarter turns and 8-bit 4:2:0.
// Built for the first frame and rebuilt whenever a decoded frame differs
// from the ones it was built for (size, pixel format, pixel aspect, colours),
// as in joined recordings: every frame comes out at the one output size.
#pragma once

#include <deque>
#include <string>

#include "media/FFmpegPtr.h"

namespace zelvo {

// How the stream says its pictures were scanned.
enum class Scan { unknown, progressive, topFieldFirst, bottomFieldFirst };

// From the container's or codec's field order.
Scan scanOf(const AVCodecParameters* codec);

struct VideoFilterSpec {
    int width = 0; // output size, after the quarter turns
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
    // What the graph depends on in the frames it takes.
    struct Input {
        int format = -1, width = 0, height = 0;
        AVRational sar{0, 1};
        int colorspace = 0, range = 0, transfer = 0, primaries = 0;
        bool operator==(const Input&) const;
    };
    static Input inputOf(const AVFrame* frame);

    int build(const AVFrame* frame);
    // Ends the current graph and keeps what it still held, to be pulled
    // before the new graph's frames.
    int drain();
    int pullFromGraph(AVFrame* frame);

    VideoFilterSpec spec_;
    AVRational timeBase_;
    ff::FilterGraph graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    Input input_;
    std::deque<ff::Frame> drained_;
};

// True for BT.2020 PQ or HLG pictures, which need tone mapping.
bool isHDR(const AVFrame* frame);

} // namespace zelvo
