// The video half of the transcoder: decode → filter → H.264 encode → mux.
#pragma once

#include <functional>
#include <stop_token>

#include "media/FFmpegPtr.h"
#include "media/Muxer.h"
#include "media/OutputSize.h"
#include "media/VideoFilter.h"

namespace zelvo {

struct VideoSettings {
    FrameSize size; // output, after the display matrix's turn
    int clockwiseQuarterTurns = 0;
    double bitrate = 0;     // average, bits per second
    double expectedFps = 0; // the source's nominal rate
    double duration = 0;    // scales progress
    double startTime = 0;   // the container's start, subtracted from times
};

class VideoPipeline {
public:
    // AppError "这个视频的编码系统解不了" when the stream cannot be decoded,
    // "编码器不支持 W×H" when the encoder does not open.
    VideoPipeline(const AVStream* source, const VideoSettings& settings, Muxer& muxer,
                  std::function<void(double)> progress, std::stop_token stop);

    // One packet of the source stream, or null at the end (drains everything).
    void send(const AVPacket* packet);
    std::int64_t framesWritten() const { return written_; }

private:
    void onDecoded(AVFrame* frame);
    void filterAndEncode(AVFrame* frame);
    // Passes the held frame to the encoder, as a key frame where needed, and
    // holds `next` (null at the end) in its place.
    void release(AVFrame* next);
    void encode(AVFrame* frame);

    const AVStream* source_;
    VideoSettings settings_;
    Muxer& muxer_;
    std::function<void(double)> progress_;
    std::stop_token stop_;
    ff::CodecContext decoder_, encoder_;
    VideoFilter filter_;
    AVStream* output_ = nullptr;
    ff::Frame decoded_, filtered_, held_;
    bool holding_ = false;
    bool keyed_ = false;
    double lastKey_ = 0; // seconds
    ff::Packet packet_;
    std::int64_t startPts_ = 0;
    std::int64_t lastPts_ = AV_NOPTS_VALUE;
    std::int64_t written_ = 0;
    std::int64_t frameDuration_ = 1; // in the encoder's time base
};

} // namespace zelvo
