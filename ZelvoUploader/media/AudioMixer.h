// The audio half of the transcoder: every audio stream decoded, mixed into
// one stereo 48 kHz signal and encoded as AAC at 192 kbit/s.
#pragma once

#include <map>
#include <stop_token>
#include <vector>

#include "media/FFmpegPtr.h"
#include "media/Muxer.h"

namespace zelvo {

class AudioMixer {
public:
    // AppError "声音轨无法转码" when a stream cannot be decoded or the mix
    // or the encoder cannot be set up.
    AudioMixer(const std::vector<AVStream*>& sources, double startTime, Muxer& muxer, std::stop_token stop);

    bool handles(int streamIndex) const { return inputs_.count(streamIndex) != 0; }
    void send(int streamIndex, const AVPacket* packet);
    // Drains decoders, mix and encoder.
    void finish();

private:
    struct Input {
        const AVStream* stream = nullptr;
        ff::CodecContext decoder;
        AVFilterContext* source = nullptr;
        std::int64_t startPts = 0;     // in the stream's time base
        std::int64_t nextPts = AV_NOPTS_VALUE; // in samples
        bool closed = false;
    };

    void buildMix();
    void onDecoded(Input& input, AVFrame* frame);
    void drainMix();
    void encode(AVFrame* frame);

    std::map<int, Input> inputs_;
    Muxer& muxer_;
    std::stop_token stop_;
    ff::CodecContext encoder_;
    ff::FilterGraph graph_;
    AVFilterContext* sink_ = nullptr;
    AVStream* output_ = nullptr;
    ff::Frame decoded_, mixed_;
    ff::Packet packet_;
};

} // namespace zelvo
