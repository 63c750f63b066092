#include "media/Probe.h"

#include <cmath>
#include <cstdlib>

#include "common/Errors.h"
#include "common/Messages.h"
#include "media/Demuxer.h"
#include "media/DisplayMatrix.h"
#include "media/FFmpegPtr.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace zelvo {

namespace {

// Files without a moving picture are refused by what they are.
const char* const onlySound = N_("这个文件只有声音，没有画面");
const char* const onePicture = N_("这个文件只是一张图片，不是视频");
const char* const nothingShown = N_("这个文件里没有画面，也没有声音");
const char* const noDuration = N_("读不到视频时长");

double seconds(std::int64_t value, AVRational timeBase)
{
    return value == AV_NOPTS_VALUE ? NAN : value * av_q2d(timeBase);
}

// The container's length, else the video stream's own.
double durationOf(const Demuxer& input, const AVStream* video)
{
    const AVFormatContext* c = input.context();
    if (c->duration != AV_NOPTS_VALUE && c->duration > 0)
        return c->duration / double(AV_TIME_BASE);
    return seconds(video->duration, video->time_base);
}

// Nominal rate: the average; the real base rate only when no average is known.
double frameRateOf(const AVStream* video)
{
    AVRational rate =
        video->avg_frame_rate.num > 0 && video->avg_frame_rate.den > 0 ? video->avg_frame_rate : video->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    return float(av_q2d(rate)); // reported as a 32-bit float, widened
}

// MOV/MP4 give the stream's average; Matroska may carry it as a "BPS" tag.
double bitRateOf(const AVStream* video)
{
    std::int64_t rate = video->codecpar->bit_rate;
    if (rate <= 0) {
        const AVDictionaryEntry* tag = av_dict_get(video->metadata, "BPS", nullptr, 0);
        if (tag)
            rate = std::strtoll(tag->value, nullptr, 10);
    }
    return rate > 0 ? float(rate) : 0.0;
}

// Reads ahead until a second picture of the stream turns up. A still (a
// JPEG or PNG file, a film of one frame) never shows one. The look is cut
// short for files that interleave long runs of sound first: those count as
// films.
bool isSinglePicture(Demuxer& input, const AVStream* video)
{
    constexpr int lookAhead = 1000;
    int pictures = 0;
    ff::Packet packet = ff::makePacket();
    for (int read = 0; read < lookAhead; ++read) {
        int ret = input.read(packet.get());
        if (ret < 0)
            return ret == AVERROR_EOF; // a damaged film fails later, where it is read

        if (packet->stream_index == video->index)
            ++pictures;
        av_packet_unref(packet.get());
        if (pictures >= 2)
            return false;
    }
    return false;
}

// What a file without a moving picture holds: sound (music, with or without
// its cover), a picture alone (a cover without sound), or neither.
const char* withoutVideo(const Demuxer& input)
{
    if (!input.audioStreams().empty())
        return _(onlySound);
    const AVFormatContext* c = input.context();
    for (unsigned i = 0; i < c->nb_streams; ++i)
        if (c->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return _(onePicture);
    return _(nothingShown);
}

// Browsers decode H.264 only as 8-bit 4:2:0; High 10 and High 4:2:2 load but
// show nothing in most of them.
bool isBrowserH264(const AVCodecParameters* par)
{
    auto format = AVPixelFormat(par->format);
    return par->codec_id == AV_CODEC_ID_H264 && (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P);
}

// At most one audio stream, and that one AAC.
bool audioFitsMP4(const std::vector<AVStream*>& audio)
{
    if (audio.size() > 1)
        return false;
    for (const AVStream* s : audio)
        if (s->codecpar->codec_id != AV_CODEC_ID_AAC)
            return false;
    return true;
}

} // namespace

MediaInfo probe(const std::filesystem::path& file, std::stop_token stop)
{
    Demuxer input(file, stop);
    AVStream* video = input.videoStream();
    if (!video)
        throw AppError(withoutVideo(input));

    const AVCodecParameters* par = video->codecpar;
    DisplayTransform transform = displayTransform(video);
    DisplaySize shown = shownSize(par->width, par->height, pixelAspect(input.context(), video), transform);

    MediaInfo info;
    info.codec = codecFourCC(par);
    bool audioFit = audioFitsMP4(input.audioStreams());

    // Measured before reading ahead, which moves the demuxer on.
    info.duration = durationOf(input, video);
    info.fps = frameRateOf(video);
    info.bitrate = bitRateOf(video);
    if (isSinglePicture(input, video))
        throw AppError(_(onePicture));
    if (!std::isfinite(info.duration) || info.duration <= 0)
        throw AppError(_(noDuration));

    info.width = int(std::round(std::abs(shown.width)));
    info.height = int(std::round(std::abs(shown.height)));
    info.canRemux = audioFit && info.codec == "avc1" && isBrowserH264(par) && transform.isIdentity();
    return info;
}

} // namespace zelvo
