#include "media/VideoPipeline.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/Errors.h"
#include "common/Messages.h"
#include "media/Decoder.h"
#include "media/EncodeStep.h"
#include "media/MediaError.h"
#include "media/StopCheck.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace zelvo {

namespace {

// Chosen by measurement (bench/media/PRESETS.md): the fastest preset that
// keeps the High profile and good quality at the ladder's bit rates.
const char* const x264Preset = "veryfast";

std::string sizeText(FrameSize s)
{
    return std::to_string(s.width) + "×" + std::to_string(s.height);
}

// Key frames are placed by time (see VideoPipeline::release); x264's own
// interval, in frames, is kept far beyond a second at any usual rate so that it
// adds none in between.
int encoderKeyInterval(double expectedFps)
{
    double rate = expectedFps >= 1 && expectedFps <= 1000 ? expectedFps : 25;
    return std::max(250, int(std::ceil(rate * 10)));
}

ff::CodecContext openEncoder(const AVStream* source, const VideoSettings& s)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec || !(s.bitrate >= 1 && s.bitrate < 1e12))
        return nullptr;
    ff::CodecContext e(avcodec_alloc_context3(codec));
    if (!e)
        return nullptr;
    e->width = s.size.width;
    e->height = s.size.height;
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    e->time_base = source->time_base;
    long expected = std::max(1L, std::lround(s.expectedFps >= 0 ? s.expectedFps : 0));
    e->framerate = {int(std::min(expected, 1000L)), 1};
    e->bit_rate = std::int64_t(s.bitrate);
    e->gop_size = encoderKeyInterval(s.expectedFps);
    e->color_primaries = AVCOL_PRI_BT709;
    e->color_trc = AVCOL_TRC_BT709;
    e->colorspace = AVCOL_SPC_BT709;
    e->color_range = AVCOL_RANGE_MPEG;
    // The filter scales to the displayed size: square pixels, progressive.
    e->sample_aspect_ratio = {1, 1};
    e->field_order = AV_FIELD_PROGRESSIVE;
    e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    e->thread_count = 0;
    av_opt_set(e->priv_data, "preset", x264Preset, 0);
    av_opt_set(e->priv_data, "profile", "high", 0);
    // A frame marked as I becomes an IDR frame, where a player can start.
    av_opt_set(e->priv_data, "forced-idr", "1", 0);
    if (avcodec_open2(e.get(), codec, nullptr) < 0)
        return nullptr;
    return e;
}

} // namespace

VideoPipeline::VideoPipeline(const AVStream* source, const VideoSettings& settings, Muxer& muxer,
                             std::function<void(double)> progress, std::stop_token stop)
    : source_(source),
      settings_(settings),
      muxer_(muxer),
      progress_(std::move(progress)),
      stop_(std::move(stop)),
      filter_(
          {settings.size.width, settings.size.height, settings.clockwiseQuarterTurns, false, scanOf(source->codecpar)},
          source->time_base),
      decoded_(ff::makeFrame()),
      filtered_(ff::makeFrame()),
      held_(ff::makeFrame()),
      packet_(ff::makePacket())
{
    decoder_ = openDecoder(source, true);
    if (!decoder_)
        throw AppError(_("这个视频的编码系统解不了"));
    encoder_ = openEncoder(source, settings);
    if (!encoder_)
        throw AppError(fill(_("编码器不支持 %1"), {sizeText(settings.size)}));
    output_ = muxer.addStream(encoder_.get());
    if (!output_)
        throw AppError(_("无法写入临时文件"));
    startPts_ = std::llround(settings.startTime / av_q2d(source->time_base));
    AVRational rate = source->avg_frame_rate.num > 0 ? source->avg_frame_rate : encoder_->framerate;
    frameDuration_ = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), encoder_->time_base));
}

void VideoPipeline::send(const AVPacket* packet)
{
    int ret = decode(decoder_.get(), packet, decoded_.get(), [this](AVFrame* f) { onDecoded(f); });
    if (ret < 0)
        throw MediaError(N_("读取视频中途失败"), ret);
    if (!packet) {
        filterAndEncode(nullptr);
        release(nullptr);
        encode(nullptr);
    }
}

void VideoPipeline::onDecoded(AVFrame* frame)
{
    media::throwIfStopped(stop_);
    std::int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = lastPts_ == AV_NOPTS_VALUE ? startPts_ : lastPts_ + 1;
    // Decoders may repeat a time; the encoder needs them rising.
    if (lastPts_ != AV_NOPTS_VALUE && pts <= lastPts_)
        pts = lastPts_ + 1;
    lastPts_ = pts;
    frame->pts = pts - startPts_;

    if (progress_ && settings_.duration > 0) {
        double seconds = frame->pts * av_q2d(source_->time_base);
        progress_(std::clamp(seconds / settings_.duration, 0.0, 1.0));
    }
    filterAndEncode(frame);
}

void VideoPipeline::filterAndEncode(AVFrame* frame)
{
    if (filter_.push(frame) < 0)
        throw AppError(_("这个视频的编码系统解不了"));
    for (;;) {
        int ret = filter_.pull(filtered_.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0)
            throw MediaError(N_("转码失败"), ret);
        release(filtered_.get());
    }
}

void VideoPipeline::release(AVFrame* next)
{
    // One frame is held back: whether it must be a key frame depends on when
    // the next one comes. It is one when waiting for the next would leave
    // more than a second without a key frame, whatever the frame rate pattern.
    constexpr double maxKeyGap = 1.0 + 1e-6;
    if (holding_) {
        double heldAt = held_->pts * av_q2d(encoder_->time_base);
        bool key =
            !keyed_ || (next && next->pts * av_q2d(encoder_->time_base) - lastKey_ > maxKeyGap && heldAt > lastKey_);
        held_->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (key) {
            keyed_ = true;
            lastKey_ = heldAt;
        }
        encode(held_.get());
        av_frame_unref(held_.get());
        holding_ = false;
    }
    if (next) {
        av_frame_move_ref(held_.get(), next);
        holding_ = true;
    }
}

void VideoPipeline::encode(AVFrame* frame)
{
    encodeAndWrite(encoder_.get(), frame, packet_.get(), muxer_, output_, stop_, [this](AVPacket* packet) {
        // The encoder leaves durations out; without one the file's last
        // frame would fall outside its edit list.
        if (packet->duration <= 0)
            packet->duration = frameDuration_;
        ++written_;
    });
}

} // namespace zelvo
