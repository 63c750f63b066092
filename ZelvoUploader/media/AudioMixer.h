// The audio half of the transcoder: every audio stream decoded, mixed into
// one stereo 48 kHz signal and encoded as AAC at 192 kbit/s. Each stream is
// resampled to that form on its own, by a converter rebuilt whenever the
// stream's rate, channel layout or sample format changes midway.
#pragma once

#include <map>
#include <stop_token>
#include <string>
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
        std::int64_t startPts = 0;             // in the stream's time base
        std::int64_t nextPts = AV_NOPTS_VALUE; // in samples at `rate`
        // The converter to the mix's form, for frames like the last one.
        ff::FilterGraph convert;
        AVFilterContext* convertIn = nullptr;
        AVFilterContext* convertOut = nullptr;
        int rate = 0, format = -1;
        std::string layout;
    };

    void buildMix();
    void buildConverter(Input& input, const AVFrame* frame);
    // Ends the input's converter and hands what it held to the mix.
    void flushConverter(Input& input);
    void moveConverted(Input& input);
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
    ff::Frame decoded_, converted_, mixed_;
    ff::Packet packet_;
};

} // namespace zelvo
