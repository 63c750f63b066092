#include "media/EncodeStep.h"

#include "media/MediaError.h"
#include "media/Muxer.h"
#include "service/Errors.h"

namespace zelvo {

void encodeAndWrite(AVCodecContext* encoder, AVFrame* frame, AVPacket* packet, Muxer& muxer, AVStream* stream,
                    std::stop_token stop, const std::function<void(AVPacket*)>& beforeWrite)
{
    int ret = avcodec_send_frame(encoder, frame);
    if (ret < 0 && ret != AVERROR_EOF)
        throw AppError("转码失败");
    for (;;) {
        throwIfStopped(stop);
        ret = avcodec_receive_packet(encoder, packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0)
            throw AppError("转码失败");
        if (beforeWrite)
            beforeWrite(packet);
        if (muxer.write(packet, stream, encoder->time_base) < 0)
            throw AppError("转码失败");
    }
}

} // namespace zelvo
