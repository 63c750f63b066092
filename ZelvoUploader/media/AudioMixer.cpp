#include "media/AudioMixer.h"

#include <cmath>
#include <sstream>

#include "common/Errors.h"
#include "media/Decoder.h"
#include "media/EncodeStep.h"
#include "media/MediaError.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
}

namespace zelvo {

namespace {

const char* const cannotTranscode = "声音轨无法转码";
constexpr int outputRate = 48000;
constexpr std::int64_t outputBitRate = 192000;

ff::CodecContext openEncoder()
{
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        return nullptr;
    ff::CodecContext e(avcodec_alloc_context3(codec));
    if (!e)
        return nullptr;
    e->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e->sample_rate = outputRate;
    av_channel_layout_default(&e->ch_layout, 2);
    e->bit_rate = outputBitRate;
    e->time_base = {1, outputRate};
    e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.get(), codec, nullptr) < 0)
        return nullptr;
    return e;
}

std::string layoutText(const AVCodecContext* d)
{
    AVChannelLayout layout{};
    if (d->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&d->ch_layout) == 0)
        av_channel_layout_default(&layout, std::max(1, d->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&layout, &d->ch_layout);
    char text[128] = {};
    av_channel_layout_describe(&layout, text, sizeof text);
    av_channel_layout_uninit(&layout);
    return text;
}

} // namespace

AudioMixer::AudioMixer(const std::vector<AVStream*>& sources, double startTime, Muxer& muxer, std::stop_token stop)
    : muxer_(muxer), stop_(std::move(stop)), decoded_(ff::makeFrame()), mixed_(ff::makeFrame()),
      packet_(ff::makePacket())
{
    for (const AVStream* s : sources) {
        Input input;
        input.stream = s;
        input.decoder = openDecoder(s, false);
        if (!input.decoder)
            throw AppError(cannotTranscode);
        input.startPts = std::llround(startTime / av_q2d(s->time_base));
        inputs_.emplace(s->index, std::move(input));
    }
    encoder_ = openEncoder();
    if (!encoder_)
        throw AppError(cannotTranscode);
    buildMix();
    output_ = muxer.addStream(encoder_.get());
    if (!output_)
        throw AppError(cannotTranscode);
}

void AudioMixer::buildMix()
{
    graph_.reset(avfilter_graph_alloc());
    if (!graph_)
        throw AppError(cannotTranscode);
    graph_->nb_threads = 1;
    AVFilterInOut* outputs = nullptr;
    std::ostringstream chain;
    int n = 0;
    for (auto& [index, input] : inputs_) {
        const AVCodecContext* d = input.decoder.get();
        std::ostringstream args;
        args << "time_base=1/" << d->sample_rate << ":sample_rate=" << d->sample_rate
             << ":sample_fmt=" << av_get_sample_fmt_name(d->sample_fmt) << ":channel_layout=" << layoutText(d);
        std::string name = "a" + std::to_string(n);
        if (avfilter_graph_create_filter(&input.source, avfilter_get_by_name("abuffer"), name.c_str(),
                                         args.str().c_str(), nullptr, graph_.get()) < 0)
            throw AppError(cannotTranscode);
        AVFilterInOut* link = avfilter_inout_alloc();
        link->name = av_strdup(name.c_str());
        link->filter_ctx = input.source;
        link->next = outputs;
        outputs = link;
        chain << "[" << name << "]";
        ++n;
    }
    // Tracks are summed at their own level, as a plain mixer does.
    if (n > 1)
        chain << "amix=inputs=" << n << ":duration=longest:normalize=0,";
    chain << "aresample=" << outputRate << ",aformat=sample_fmts=fltp:sample_rates=" << outputRate
          << ":channel_layouts=stereo[out]";

    if (avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                     graph_.get()) < 0) {
        avfilter_inout_free(&outputs);
        throw AppError(cannotTranscode);
    }
    AVFilterInOut* inputs = avfilter_inout_alloc();
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    std::string text = chain.str();
    int ret = avfilter_graph_parse_ptr(graph_.get(), text.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (ret < 0 || avfilter_graph_config(graph_.get(), nullptr) < 0)
        throw AppError(cannotTranscode);
    // AAC takes 1024 samples per frame.
    av_buffersink_set_frame_size(sink_, unsigned(encoder_->frame_size));
}

void AudioMixer::send(int streamIndex, const AVPacket* packet)
{
    Input& input = inputs_.at(streamIndex);
    int ret = decode(input.decoder.get(), packet, decoded_.get(), [&](AVFrame* f) { onDecoded(input, f); });
    if (ret < 0)
        throw MediaError("读取视频中途失败", ret);
    drainMix();
}

void AudioMixer::onDecoded(Input& input, AVFrame* frame)
{
    throwIfStopped(stop_);
    const AVCodecContext* d = input.decoder.get();
    if (frame->sample_rate != d->sample_rate)
        return; // a change of rate midway: the mix is set up for the first one
    std::int64_t pts = frame->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE)
        pts = av_rescale_q(pts - input.startPts, input.stream->time_base, {1, frame->sample_rate});
    else
        pts = input.nextPts == AV_NOPTS_VALUE ? 0 : input.nextPts;
    frame->pts = pts;
    input.nextPts = pts + frame->nb_samples;
    if (int ret = av_buffersrc_add_frame_flags(input.source, frame, 0); ret < 0)
        throw MediaError("转码失败", ret);
}

void AudioMixer::drainMix()
{
    for (;;) {
        int ret = av_buffersink_get_frame(sink_, mixed_.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0)
            throw MediaError("转码失败", ret);
        encode(mixed_.get());
        av_frame_unref(mixed_.get());
    }
}

void AudioMixer::encode(AVFrame* frame)
{
    encodeAndWrite(encoder_.get(), frame, packet_.get(), muxer_, output_, stop_);
}

void AudioMixer::finish()
{
    for (auto& entry : inputs_) {
        auto& input = entry.second;   // a plain reference: clang 14 cannot capture a structured binding
        int ret = decode(input.decoder.get(), nullptr, decoded_.get(), [&](AVFrame* f) { onDecoded(input, f); });
        if (ret < 0)
            throw MediaError("读取视频中途失败", ret);
        ret = av_buffersrc_add_frame_flags(input.source, nullptr, 0);
        if (ret < 0)
            throw MediaError("转码失败", ret);
        drainMix();
    }
    encode(nullptr);
}

} // namespace zelvo
