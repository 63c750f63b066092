/*
 * Copies packets from a demuxer to an MP4 muxer without decoding them. Streams are matched first,
 * which settles whether the copy can go ahead before the destination is created. Each packet is
 * then looked up by its source index, moved so the film starts at zero, and written; the trailer
 * comes last.
 */
#include "media/Remux.h"

#include <cmath>
#include <vector>

#include "common/Errors.h"
#include "common/Messages.h"
#include "media/Demuxer.h"
#include "media/FFmpegPtr.h"
#include "media/MediaError.h"
#include "media/Muxer.h"
#include "media/StopCheck.h"

namespace zelvo {

namespace {

const char* const refused = N_("无法封装这个文件");

bool carriedByMP4(const AVFormatContext* output, const AVStream* stream)
{
    AVMediaType type = stream->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE)
        return false;
    if (isCoverPicture(stream))
        return false;
    // The query can also answer with a negative value for "unknown", which counts as not carried.
    return avformat_query_codec(output->oformat, stream->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 1;
}

} // namespace

void remux(const std::filesystem::path& source, const std::filesystem::path& to, std::stop_token stop)
{
    Demuxer input(source, stop);
    Muxer output(to);

    AVFormatContext* in = input.context();
    // Indexed by source stream; null marks a stream that is left out.
    std::vector<AVStream*> mapped(in->nb_streams, nullptr);
    bool any = false;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        if (!carriedByMP4(output.context(), in->streams[i])) {
            // Dropping a picture or sound track would lose part of the film:
            // refuse, so that the caller re-encodes instead.
            AVMediaType type = in->streams[i]->codecpar->codec_type;
            if ((type == AVMEDIA_TYPE_VIDEO && !isCoverPicture(in->streams[i])) || type == AVMEDIA_TYPE_AUDIO)
                throw AppError(_(refused));
            continue;
        }
        mapped[i] = output.addCopy(in->streams[i]);
        if (!mapped[i])
            throw AppError(_(refused));
        any = true;
    }
    if (!any)
        throw AppError(_(refused));
    // Creating and writing the header are separate calls here so that an unwritable file and a
    // refused stream give different errors.
    if (int ret = output.create(); ret < 0)
        throw MediaError(N_("无法写入文件"), ret);
    if (output.writeHeader() < 0)
        throw AppError(_(refused));

    ff::Packet packet = ff::makePacket();
    for (;;) {
        int ret = input.read(packet.get());
        // An end of file that was cut short falls through to the error below instead of passing
        // for a complete film.
        if (ret == AVERROR_EOF && !input.cutShort())
            break;
        if (ret < 0)
            throw MediaError(N_("读取影片失败"), ret);
        unsigned index = unsigned(packet->stream_index);
        // The bounds check covers streams that appear only while reading, after the table was
        // sized.
        AVStream* target = index < mapped.size() ? mapped[index] : nullptr;
        if (target) {
            AVRational base = in->streams[index]->time_base;
            // A start of 1.4 s in a 1/90000 base gives 126000 ticks. Taking the same start from
            // every stream, and from both pts and dts, keeps sound and picture aligned.
            std::int64_t shift = av_rescale_q(std::llround(input.startTime() * AV_TIME_BASE), AV_TIME_BASE_Q, base);
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts -= shift;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts -= shift;
            ret = output.write(packet.get(), target, base);
            if (ret < 0)
                throw MediaError(N_("封装失败"), ret);
        }
        av_packet_unref(packet.get());
    }
    media::throwIfStopped(stop);
    int ret = output.finish();
    if (ret < 0)
        throw MediaError(N_("封装失败"), ret);
}

} // namespace zelvo
