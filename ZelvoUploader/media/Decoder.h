// Decoding of one stream's packets into frames.
#pragma once

#include <functional>

#include "media/FFmpegPtr.h"

namespace zelvo {

// An opened decoder for the stream, or null when there is none for its codec
// or it does not open. `threads` lets the decoder use every core.
ff::CodecContext openDecoder(const AVStream* stream, bool threads);

// Sends one packet (null flushes) and hands every frame that comes out to
// `onFrame`. Packets the decoder rejects as damaged are skipped, as players
// do. Returns 0, or an AVERROR when the decoder itself fails.
int decode(AVCodecContext* decoder, const AVPacket* packet, AVFrame* scratch,
           const std::function<void(AVFrame*)>& onFrame);

} // namespace zelvo
