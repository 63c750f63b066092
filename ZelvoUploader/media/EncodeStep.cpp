/*
 * Sends one frame to an encoder and moves every packet it yields into the muxer, until the encoder
 * wants more input or is drained.
 */
#include "media/EncodeStep.h"

#include "common/Messages.h"
#include "media/MediaError.h"
#include "media/Muxer.h"
#include "media/StopCheck.h"

namespace zelvo {

namespace {

const char* const failed = N_("转码失败");

} // namespace

void encodeAndWrite(AVCodecContext* encoder, AVFrame* frame, AVPacket* packet, Muxer& muxer, AVStream* stream,
                    std::stop_token stop, const std::function<void(AVPacket*)>& beforeWrite)
{
    int ret = avcodec_send_frame(encoder, frame);
    // AVERROR_EOF means the encoder was already flushed; the loop below then collects what is
    // left.
    if (ret < 0 && ret != AVERROR_EOF)
        throw MediaError(failed, ret);
    for (;;) {
        media::throwIfStopped(stop);
        ret = avcodec_receive_packet(encoder, packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0)
            throw MediaError(failed, ret);
        // Packet times are still in the encoder's time base here.
        if (beforeWrite)
            beforeWrite(packet);
        ret = muxer.write(packet, stream, encoder->time_base);
        if (ret < 0)
            throw MediaError(failed, ret);
    }
}

} // namespace zelvo
