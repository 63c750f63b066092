// The encode step shared by the picture and sound paths: one frame (or null
// to flush) into the encoder, every packet it gives into the muxer.
#pragma once

#include <functional>
#include <stop_token>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zelvo {

class Muxer;

// `beforeWrite` may fix up each packet first. Failures are a MediaError
// "转码失败" carrying FFmpeg's cause; a stop request ends it between packets.
void encodeAndWrite(AVCodecContext* encoder, AVFrame* frame, AVPacket* packet, Muxer& muxer, AVStream* stream,
                    std::stop_token stop, const std::function<void(AVPacket*)>& beforeWrite = {});

} // namespace zelvo
