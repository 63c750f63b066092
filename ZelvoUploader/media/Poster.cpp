#include "media/Poster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>

#include "common/Errors.h"
#include "common/Messages.h"
#include "media/Decoder.h"
#include "media/Demuxer.h"
#include "media/DisplayMatrix.h"
#include "media/FFmpegPtr.h"
#include "media/MediaError.h"
#include "media/StopCheck.h"
#include "media/VideoFilter.h"

namespace zelvo {

namespace {

const char* const failed = N_("截取封面失败");
constexpr double maxSide = 960;
// The JPEG standard's example tables (Annex K), row by row. A quality of 82
// (the compression factor 0.82) scales them to 36 %; MJPEG's quantiser
// scales them by q/8, and q = 3 (37.5 %) is the nearest.
constexpr int jpegQuantiser = 3;
constexpr std::uint16_t luminanceTable[64] = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99,
};
constexpr std::uint16_t chrominanceTable[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

// libavcodec frees the matrices with the context.
std::uint16_t* matrixCopy(const std::uint16_t (&table)[64])
{
    auto* copy = static_cast<std::uint16_t*>(av_malloc(sizeof table));
    if (!copy)
        throw std::bad_alloc();
    std::copy(std::begin(table), std::end(table), copy);
    return copy;
}

struct FitSize {
    int width, height;
};

FitSize fitInside(DisplaySize shown)
{
    double scale = std::min({1.0, maxSide / shown.width, maxSide / shown.height});
    return {std::max(1, int(std::round(shown.width * scale))), std::max(1, int(std::round(shown.height * scale)))};
}

struct Grab {
    ff::Frame frame;
    bool late = false; // decoding began after the time: frames before it were skipped
};

// Decodes from where the demuxer lands for `seekTo` (from the start when
// none) up to the first frame at or after `seconds`; the last frame of the
// film when it ends earlier.
Grab frameAt(Demuxer& input, AVStream* video, AVCodecContext* decoder, double seconds, std::optional<double> seekTo)
{
    double start = input.startTime();
    auto at = [&](double s) { return std::llround((s + start) / av_q2d(video->time_base)); };
    std::int64_t target = at(seconds);
    if (seekTo) {
        av_seek_frame(input.context(), video->index, at(*seekTo), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder);
    }

    Grab grab;
    ff::Frame scratch = ff::makeFrame();
    bool reached = false;
    auto take = [&](AVFrame* frame) {
        if (reached)
            return;
        std::int64_t pts = frame->best_effort_timestamp;
        if (!grab.frame) {
            grab.frame = ff::makeFrame();
            grab.late = pts != AV_NOPTS_VALUE && pts > target;
        }
        av_frame_unref(grab.frame.get());
        av_frame_move_ref(grab.frame.get(), frame);
        reached = pts != AV_NOPTS_VALUE && pts >= target;
    };

    ff::Packet packet = ff::makePacket();
    while (!reached) {
        int ret = input.read(packet.get());
        if (ret < 0)
            break;
        if (packet->stream_index == video->index)
            decode(decoder, packet.get(), scratch.get(), take);
        av_packet_unref(packet.get());
    }
    if (!reached)
        decode(decoder, nullptr, scratch.get(), take);
    return grab;
}

std::string encodeJPEG(AVFrame* picture)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        throw AppError(_(failed));
    ff::CodecContext encoder(avcodec_alloc_context3(codec));
    if (!encoder)
        throw AppError(_(failed));
    encoder->width = picture->width;
    encoder->height = picture->height;
    encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
    encoder->color_range = AVCOL_RANGE_JPEG;
    encoder->time_base = {1, 25};
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = jpegQuantiser * FF_QP2LAMBDA;
    // FFmpeg 5.1 frees the other matrices with the context, but not this one;
    // freed (and cleared, for versions that do) just before the context goes.
    struct ChromaMatrixFree {
        AVCodecContext* context;
        ~ChromaMatrixFree() { av_freep(&context->chroma_intra_matrix); }
    } chromaMatrixFree{encoder.get()};
    encoder->intra_matrix = matrixCopy(luminanceTable);
    encoder->chroma_intra_matrix = matrixCopy(chrominanceTable);
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0)
        throw AppError(_(failed));

    picture->quality = encoder->global_quality;
    picture->pict_type = AV_PICTURE_TYPE_I;
    picture->pts = 0;
    ff::Packet packet = ff::makePacket();
    if (avcodec_send_frame(encoder.get(), picture) < 0 || avcodec_send_frame(encoder.get(), nullptr) < 0 ||
        avcodec_receive_packet(encoder.get(), packet.get()) < 0 || packet->size <= 0)
        throw AppError(_(failed));
    return std::string(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
}

// Upright, at the shape it is shown in, fitted into the square, as JPEG. A
// JPEG carries no pixel aspect that viewers honour: its pixels are square.
std::string picture(AVFrame* frame, Demuxer& input, AVStream* video)
{
    DisplayTransform transform = displayTransform(video);
    AVRational aspect = pixelAspect(input.context(), video, frame);
    FitSize size = fitInside(shownSize(frame->width, frame->height, aspect, transform));
    VideoFilter filter({size.width, size.height, transform.clockwiseQuarterTurns(), true, scanOf(video->codecpar)},
                       video->time_base);
    ff::Frame fitted = ff::makeFrame();
    if (filter.push(frame) < 0 || filter.push(nullptr) < 0 || filter.pull(fitted.get()) < 0)
        throw AppError(_(failed));
    return encodeJPEG(fitted.get());
}

} // namespace

double posterTime(double duration)
{
    return std::min(0.2 * duration, 30.0);
}

std::string posterJPEG(const std::filesystem::path& source, double duration, std::stop_token stop)
{
    double at = std::isfinite(duration) ? std::max(0.0, posterTime(duration)) : 0.0;
    // Seeking lands on a key frame in indexed files (MOV, MP4, MKV). In
    // streams without an index (MPEG-TS) it lands near the time, often
    // between key frames: the decoder then starts at the next key frame,
    // after the time. Each retry starts further back, the last from the start.
    for (double back : {0.0, 2.0, 8.0, 32.0, double(INFINITY)}) {
        std::optional<double> seekTo;
        if (at - back > 0)
            seekTo = at - back;
        Demuxer input(source, stop);
        AVStream* video = input.videoStream();
        if (!video)
            throw AppError(_(failed));
        input.keepOnly({video});
        ff::CodecContext decoder = openDecoder(video, false);
        if (!decoder)
            throw AppError(_(failed));
        Grab grab = frameAt(input, video, decoder.get(), at, seekTo);
        media::throwIfStopped(stop);
        if (grab.frame && (!grab.late || !seekTo))
            return picture(grab.frame.get(), input, video);
        if (!seekTo)
            break;
    }
    throw AppError(_(failed));
}

} // namespace zelvo
