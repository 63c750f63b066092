/*
 * Opens a decoder from a stream's stored parameters, then feeds it packets and drains it after
 * each one, so that the next send finds room.
 */
#include "media/Decoder.h"

namespace zelvo {

ff::CodecContext openDecoder(const AVStream* stream, bool threads)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    ff::CodecContext context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return nullptr;
    context->pkt_timebase = stream->time_base;
    // 0 lets FFmpeg choose the thread count; 1 keeps decoding on a single thread.
    context->thread_count = threads ? 0 : 1;
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

int decode(AVCodecContext* decoder, const AVPacket* packet, AVFrame* scratch,
           const std::function<void(AVFrame*)>& onFrame)
{
    int ret = avcodec_send_packet(decoder, packet);
    if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF && ret != AVERROR_INVALIDDATA)
        return ret;
    for (;;) {
        ret = avcodec_receive_frame(decoder, scratch);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret == AVERROR_INVALIDDATA)
            continue;
        if (ret < 0)
            return ret;
        onFrame(scratch);
        // The scratch frame is reused, so onFrame must take its own reference to anything it keeps
        // past its return.
        av_frame_unref(scratch);
    }
}

} // namespace zelvo
