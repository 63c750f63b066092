/*
 * Builds one MP4 through libavformat. Streams are added first, then the file is created and the
 * header written, packets follow, and finishing writes the trailer and closes the file. The
 * context owned here is shared by every step, and a flag records whether the header succeeded.
 */
#include "media/Muxer.h"

#include <new>

extern "C" {
#include <libavutil/opt.h>
}

namespace zelvo {

Muxer::Muxer(const std::filesystem::path& file) : file_(file)
{
    AVFormatContext* made = nullptr;
    int ret = avformat_alloc_output_context2(&made, nullptr, "mp4", file.c_str());
    context_.reset(made);
    if (ret < 0 || !context_)
        throw std::bad_alloc();
}

AVStream* Muxer::addStream(const AVCodecContext* encoder)
{
    AVStream* stream = avformat_new_stream(context_.get(), nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
        return nullptr;
    stream->time_base = encoder->time_base;
    return stream;
}

AVStream* Muxer::addCopy(const AVStream* source)
{
    AVStream* stream = avformat_new_stream(context_.get(), nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, source->codecpar) < 0)
        return nullptr;
    // Let the MP4 muxer choose its own tag for the codec.
    stream->codecpar->codec_tag = 0;
    stream->time_base = source->time_base;
    stream->disposition = source->disposition;
    av_dict_copy(&stream->metadata, source->metadata, 0);
    return stream;
}

int Muxer::create()
{
    // An already open file counts as success, so a second call does not overwrite the handle.
    return context_->pb ? 0 : avio_open(&context_->pb, file_.c_str(), AVIO_FLAG_WRITE);
}

int Muxer::open()
{
    int ret = create();
    return ret < 0 ? ret : writeHeader();
}

int Muxer::writeHeader()
{
    ff::Options options;
    options.set("movflags", "+faststart");
    int ret = avformat_write_header(context_.get(), options.get());
    // Success may be a positive value, so only negatives count as failure.
    headerWritten_ = ret >= 0;
    return ret;
}

int Muxer::write(AVPacket* packet, AVStream* stream, AVRational from)
{
    packet->stream_index = stream->index;
    // Read at each call because writing the header may replace the time base a stream asked for.
    av_packet_rescale_ts(packet, from, stream->time_base);
    packet->pos = -1;
    return av_interleaved_write_frame(context_.get(), packet);
}

int Muxer::finish()
{
    if (!headerWritten_)
        return AVERROR(EINVAL);
    int ret = av_write_trailer(context_.get());
    // Closed even when the trailer fails; the trailer's error is then the one returned.
    int closed = avio_closep(&context_->pb);
    return ret < 0 ? ret : closed;
}

} // namespace zelvo
