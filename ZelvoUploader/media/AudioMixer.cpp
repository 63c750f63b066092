/*
 * Turns packets of several audio streams into one encoded track. A packet is decoded, its frames
 * get a continuous time line, pass through the stream's own converter graph and enter the shared
 * mixing graph; what the mix has ready is then encoded and written to the muxer. The constructor
 * sets up decoders, encoder, mix and output stream in that order, as each later step uses an
 * earlier one. Packets go in through send, and finish must come last, since it ends the decoders,
 * the mix and the encoder. The frames and the packet are shared scratch space, reused from call to
 * call.
 */
#include "media/AudioMixer.h"

#include <cmath>
#include <sstream>

#include "common/Errors.h"
#include "common/Messages.h"
#include "media/Decoder.h"
#include "media/EncodeStep.h"
#include "media/MediaError.h"
#include "media/StopCheck.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
}

namespace zelvo {

namespace {

const char* const cannotTranscode = N_("声音轨无法转码");
constexpr int outputRate = 48000;
constexpr std::int64_t outputBitRate = 192000;

// Gives null on failure at any step; the constructor turns that into the error the user sees.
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
    // One tick is one sample, so timestamps in the mix are plain sample counts.
    e->time_base = {1, outputRate};
    // Puts the codec's setup data in the context's extradata, where a container such as MP4 needs
    // it, instead of in the stream.
    e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.get(), codec, nullptr) < 0)
        return nullptr;
    return e;
}

// A frame's layout; one that names only a channel count gets the usual
// layout for that count.
std::string layoutText(const AVChannelLayout& given)
{
    AVChannelLayout layout{};
    // A layout without an order, or one that fails the check, cannot be described usefully, so the
    // channel count decides: 2 gives stereo. A count of zero is taken as one.
    if (given.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&given) == 0)
        av_channel_layout_default(&layout, std::max(1, given.nb_channels));
    else
        av_channel_layout_copy(&layout, &given);
    char text[128] = {};
    av_channel_layout_describe(&layout, text, sizeof text);
    av_channel_layout_uninit(&layout);
    return text;
}

// The form every stream is converted to before the mix.
const char* const mixForm = "sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo";

} // namespace

AudioMixer::AudioMixer(const std::vector<AVStream*>& sources, double startTime, Muxer& muxer, std::stop_token stop)
    : muxer_(muxer),
      stop_(std::move(stop)),
      decoded_(ff::makeFrame()),
      converted_(ff::makeFrame()),
      mixed_(ff::makeFrame()),
      packet_(ff::makePacket())
{
    for (const AVStream* s : sources) {
        Input input;
        input.stream = s;
        input.decoder = openDecoder(s, false);
        if (!input.decoder)
            throw AppError(_(cannotTranscode));
        // The start in the stream's own ticks: 2 s at a time base of 1/90000 gives 180000.
        // onDecoded subtracts it, so sound at the start time lands at zero.
        input.startPts = std::llround(startTime / av_q2d(s->time_base));
        inputs_.emplace(s->index, std::move(input));
    }
    encoder_ = openEncoder();
    if (!encoder_)
        throw AppError(_(cannotTranscode));
    // Needs the opened encoder, whose frame size the sink is set to.
    buildMix();
    output_ = muxer.addStream(encoder_.get());
    if (!output_)
        throw AppError(_(cannotTranscode));
}

// Builds the shared graph from one source per stream and a text chain. Two streams give
// [a0][a1]amix=inputs=2 and so on, ending in [out]; a single stream skips amix and goes straight
// to aformat. The sources expect the mix's form already, which the converters deliver.
void AudioMixer::buildMix()
{
    graph_.reset(avfilter_graph_alloc());
    if (!graph_)
        throw AppError(_(cannotTranscode));
    graph_->nb_threads = 1;
    ff::FilterInOut outputs;
    std::ostringstream chain;
    int n = 0;
    for (auto& [index, input] : inputs_) {
        std::ostringstream args;
        args << "time_base=1/" << outputRate << ":sample_rate=" << outputRate
             << ":sample_fmt=fltp:channel_layout=stereo";
        std::string name = "a" + std::to_string(n);
        if (avfilter_graph_create_filter(&input.source, avfilter_get_by_name("abuffer"), name.c_str(),
                                         args.str().c_str(), nullptr, graph_.get()) < 0)
            throw AppError(_(cannotTranscode));
        // The chain's open inputs are a linked list; each new end is put in front of the earlier
        // ones. They are joined by name, so the order does not matter.
        ff::FilterInOut link = ff::makeFilterEnd(name.c_str(), input.source);
        link->next = outputs.release();
        outputs = std::move(link);
        chain << "[" << name << "]";
        ++n;
    }
    // Tracks are summed at their own level, as a plain mixer does.
    if (n > 1)
        chain << "amix=inputs=" << n << ":duration=longest:normalize=0,";
    chain << "aformat=" << mixForm << "[out]";

    if (avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                     graph_.get()) < 0)
        throw AppError(_(cannotTranscode));
    int ret = ff::parseGraph(graph_.get(), chain.str(), ff::makeFilterEnd("out", sink_), std::move(outputs));
    if (ret < 0 || avfilter_graph_config(graph_.get(), nullptr) < 0)
        throw AppError(_(cannotTranscode));
    // AAC takes 1024 samples per frame.
    av_buffersink_set_frame_size(sink_, unsigned(encoder_->frame_size));
}

// An index without an input makes at() throw, so ask handles() first. The mix is emptied after
// each packet, which keeps finished sound from piling up in it.
void AudioMixer::send(int streamIndex, const AVPacket* packet)
{
    Input& input = inputs_.at(streamIndex);
    int ret = decode(input.decoder.get(), packet, decoded_.get(), [&](AVFrame* f) { onDecoded(input, f); });
    if (ret < 0)
        throw MediaError(N_("读取视频中途失败"), ret);
    drainMix();
}

// Links source, resampler, format and sink for frames shaped like this one. The time base is one
// over the frame's rate, so timestamps going in count samples at that rate.
void AudioMixer::buildConverter(Input& input, const AVFrame* frame)
{
    input.convert.reset(avfilter_graph_alloc());
    if (!input.convert)
        throw AppError(_(cannotTranscode));
    input.convert->nb_threads = 1;
    std::ostringstream args;
    args << "time_base=1/" << frame->sample_rate << ":sample_rate=" << frame->sample_rate
         << ":sample_fmt=" << av_get_sample_fmt_name(AVSampleFormat(frame->format))
         << ":channel_layout=" << layoutText(frame->ch_layout);
    AVFilterContext* resample = nullptr;
    if (avfilter_graph_create_filter(&input.convertIn, avfilter_get_by_name("abuffer"), "in", args.str().c_str(),
                                     nullptr, input.convert.get()) < 0 ||
        avfilter_graph_create_filter(&input.convertOut, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                     input.convert.get()) < 0 ||
        avfilter_graph_create_filter(&resample, avfilter_get_by_name("aresample"), "resample",
                                     std::to_string(outputRate).c_str(), nullptr, input.convert.get()) < 0)
        throw AppError(_(cannotTranscode));
    AVFilterContext* format = nullptr;
    if (avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"), "format", mixForm, nullptr,
                                     input.convert.get()) < 0 ||
        avfilter_link(input.convertIn, 0, resample, 0) < 0 || avfilter_link(resample, 0, format, 0) < 0 ||
        avfilter_link(format, 0, input.convertOut, 0) < 0 || avfilter_graph_config(input.convert.get(), nullptr) < 0)
        throw AppError(_(cannotTranscode));
    // Remembered for onDecoded, which compares the next frame with them to see whether this
    // converter still fits.
    input.rate = frame->sample_rate;
    input.format = frame->format;
    input.layout = layoutText(frame->ch_layout);
}

// Passes on what the converter has ready. EAGAIN means it wants more input, EOF that it has been
// flushed; both simply end the round.
void AudioMixer::moveConverted(Input& input)
{
    for (;;) {
        int ret = av_buffersink_get_frame(input.convertOut, converted_.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0)
            throw MediaError(N_("转码失败"), ret);
        // The sink may count in another time base, while the mix's sources expect 1/48000.
        if (converted_->pts != AV_NOPTS_VALUE)
            converted_->pts =
                av_rescale_q(converted_->pts, av_buffersink_get_time_base(input.convertOut), {1, outputRate});
        ret = av_buffersrc_add_frame_flags(input.source, converted_.get(), 0);
        // Comes before the check of ret, so the shared frame is empty again even when the mix
        // refused it.
        av_frame_unref(converted_.get());
        if (ret < 0)
            throw MediaError(N_("转码失败"), ret);
    }
}

void AudioMixer::flushConverter(Input& input)
{
    if (!input.convert)
        return;
    // A null frame marks the end and makes the resampler give out the samples it still holds. A
    // graph ended this way takes no more input, so it is dropped afterwards.
    if (int ret = av_buffersrc_add_frame_flags(input.convertIn, nullptr, 0); ret < 0)
        throw MediaError(N_("转码失败"), ret);
    moveConverted(input);
    input.convert.reset();
    input.convertIn = input.convertOut = nullptr;
}

void AudioMixer::onDecoded(Input& input, AVFrame* frame)
{
    media::throwIfStopped(stop_);
    if (frame->sample_rate <= 0 || frame->nb_samples <= 0)
        return;
    // The first frame and any change of rate, sample format or layout need a new converter, as a
    // source is set up for one fixed form.
    if (!input.convert || frame->sample_rate != input.rate || frame->format != input.format ||
        layoutText(frame->ch_layout) != input.layout) {
        // The old converter is emptied first, so its last samples reach the mix ahead of the new
        // ones.
        flushConverter(input);
        // The position is counted in samples at the old rate: 44100 at 44.1 kHz becomes 48000 at
        // 48 kHz. This must happen before buildConverter overwrites the rate.
        if (input.nextPts != AV_NOPTS_VALUE && input.rate > 0)
            input.nextPts = av_rescale(input.nextPts, frame->sample_rate, input.rate);
        buildConverter(input, frame);
    }
    std::int64_t pts = frame->best_effort_timestamp;
    // From stream ticks to samples since the start: with a start of 90000 at 1/90000, a timestamp
    // of 180000 is 1 s, or 44100 at 44.1 kHz.
    if (pts != AV_NOPTS_VALUE)
        pts = av_rescale_q(pts - input.startPts, input.stream->time_base, {1, frame->sample_rate});
    // Joined recordings overlap a little where they meet (each part's
    // encoder delay): the sound goes on from where it was, never back.
    if (pts == AV_NOPTS_VALUE || (input.nextPts != AV_NOPTS_VALUE && pts < input.nextPts))
        pts = input.nextPts == AV_NOPTS_VALUE ? 0 : input.nextPts;
    frame->pts = pts;
    // Where the next frame may begin at the earliest. With 1024 samples at 2048 this is 3072: a
    // next timestamp of 3000 is moved to 3072, while 4000 stays and leaves a gap.
    input.nextPts = pts + frame->nb_samples;
    if (int ret = av_buffersrc_add_frame_flags(input.convertIn, frame, 0); ret < 0)
        throw MediaError(N_("转码失败"), ret);
    moveConverted(input);
}

// Encodes the frames the mix has ready and returns when it wants more input or has ended.
void AudioMixer::drainMix()
{
    for (;;) {
        int ret = av_buffersink_get_frame(sink_, mixed_.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0)
            throw MediaError(N_("转码失败"), ret);
        encode(mixed_.get());
        av_frame_unref(mixed_.get());
    }
}

// A null frame tells the encoder to give out what it still holds, as finish does at the end.
void AudioMixer::encode(AVFrame* frame)
{
    encodeAndWrite(encoder_.get(), frame, packet_.get(), muxer_, output_, stop_);
}

void AudioMixer::finish()
{
    for (auto& entry : inputs_) {
        auto& input = entry.second; // a plain reference: clang 14 cannot capture a structured binding
        int ret = decode(input.decoder.get(), nullptr, decoded_.get(), [&](AVFrame* f) { onDecoded(input, f); });
        if (ret < 0)
            throw MediaError(N_("读取视频中途失败"), ret);
        flushConverter(input);
        // Ends this stream for the mix, even if it gave no sound at all; otherwise the mix would
        // go on waiting for it.
        ret = av_buffersrc_add_frame_flags(input.source, nullptr, 0);
        if (ret < 0)
            throw MediaError(N_("转码失败"), ret);
        drainMix();
    }
    // Comes after the loop, because the encoder takes no more frames once it is told to end.
    encode(nullptr);
}

} // namespace zelvo
