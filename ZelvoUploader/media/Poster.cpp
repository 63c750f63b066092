#include "media/Poster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "media/Decoder.h"
#include "media/Demuxer.h"
#include "media/DisplayMatrix.h"
#include "media/FFmpegPtr.h"
#include "media/MediaError.h"
#include "media/VideoFilter.h"
#include "service/Errors.h"

namespace zelvo {

namespace {

const char* const failed = "截取封面失败";
constexpr double maxSide = 960;
// The JPEG standard's example tables (Annex K), row by row. A quality of 82
// (the compression factor 0.82) scales them to 36 %; MJPEG's quantiser
// scales them by q/8, and q = 3 (37.5 %) is the nearest.
constexpr int jpegQuantiser = 3;
constexpr std::uint16_t luminanceTable[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
};
constexpr std::uint16_t chrominanceTable[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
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

// Decodes from the key frame before `seconds` up to the first frame at or
// after it; the last frame of the film when it ends earlier.
ff::Frame frameAt(Demuxer& input, AVStream* video, AVCodecContext* decoder, double seconds, bool seek)
{
    double start = input.startTime();
    std::int64_t target = std::llround((seconds + start) / av_q2d(video->time_base));
    if (seek) {
        av_seek_frame(input.context(), video->index, target, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder);
    }

    ff::Frame chosen, scratch = ff::makeFrame();
    bool reached = false;
    auto take = [&](AVFrame* frame) {
        if (reached)
            return;
        if (!chosen)
            chosen = ff::makeFrame();
        av_frame_unref(chosen.get());
        av_frame_move_ref(chosen.get(), frame);
        std::int64_t pts = chosen->best_effort_timestamp;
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
    return chosen;
}

std::string encodeJPEG(AVFrame* picture)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        throw AppError(failed);
    ff::CodecContext encoder(avcodec_alloc_context3(codec));
    if (!encoder)
        throw AppError(failed);
    encoder->width = picture->width;
    encoder->height = picture->height;
    encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
    encoder->color_range = AVCOL_RANGE_JPEG;
    encoder->time_base = {1, 25};
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = jpegQuantiser * FF_QP2LAMBDA;
    encoder->intra_matrix = matrixCopy(luminanceTable);
    encoder->chroma_intra_matrix = matrixCopy(chrominanceTable);
    // FFmpeg 5.1 frees the other matrices with the context, but not this one;
    // freed (and cleared, for versions that do) just before the context goes.
    struct ChromaMatrixFree {
        AVCodecContext* context;
        ~ChromaMatrixFree() { av_freep(&context->chroma_intra_matrix); }
    } chromaMatrixFree{encoder.get()};
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0)
        throw AppError(failed);

    picture->quality = encoder->global_quality;
    picture->pict_type = AV_PICTURE_TYPE_I;
    picture->pts = 0;
    ff::Packet packet = ff::makePacket();
    if (avcodec_send_frame(encoder.get(), picture) < 0 || avcodec_send_frame(encoder.get(), nullptr) < 0 ||
        avcodec_receive_packet(encoder.get(), packet.get()) < 0 || packet->size <= 0)
        throw AppError(failed);
    return std::string(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
}

// Upright, fitted into the square, as JPEG.
std::string picture(AVFrame* frame, const AVStream* video)
{
    DisplayTransform transform = displayTransform(video);
    FitSize size = fitInside(displaySize(frame->width, frame->height, transform));
    VideoFilter filter({size.width, size.height, transform.clockwiseQuarterTurns(), true}, video->time_base);
    ff::Frame fitted = ff::makeFrame();
    if (filter.push(frame) < 0 || filter.push(nullptr) < 0 || filter.pull(fitted.get()) < 0)
        throw AppError(failed);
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
    // Seeking lands on a key frame in indexed files (MOV, MP4, MKV); in
    // streams without an index (MPEG-TS) it may land where no picture can be
    // decoded, and then the film is read from its start instead.
    for (bool seek : {true, false}) {
        Demuxer input(source, stop);
        AVStream* video = input.videoStream();
        if (!video)
            throw AppError(failed);
        input.keepOnly({video});
        ff::CodecContext decoder = openDecoder(video, false);
        if (!decoder)
            throw AppError(failed);
        ff::Frame frame = frameAt(input, video, decoder.get(), at, seek);
        throwIfStopped(stop);
        if (frame)
            return picture(frame.get(), video);
    }
    throw AppError(failed);
}

} // namespace zelvo
