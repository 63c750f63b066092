/*
 * Drives a re-encode from one demuxer into a video pipeline and, when there is sound, an audio
 * mixer, both feeding the same muxer. The picture's geometry is settled first, then the consumers
 * are set up, then the header is written. Packets are routed by stream index until the end of the
 * source, after which both consumers are flushed and the file is finished.
 */
#include "media/Transcode.h"

#include <cmath>
#include <memory>
#include <system_error>

#include "common/Errors.h"
#include "common/Messages.h"
#include "media/AudioMixer.h"
#include "media/Demuxer.h"
#include "media/DisplayMatrix.h"
#include "media/MediaError.h"
#include "media/Muxer.h"
#include "media/StopCheck.h"
#include "media/VideoPipeline.h"

namespace zelvo {

FrameSize transcode(const std::filesystem::path& source, const std::filesystem::path& to, const MediaInfo& info,
                    std::optional<int> shortSide, double bitrate, const MediaProgress& progress, std::stop_token stop)
{
    std::error_code ignored;
    // The error is ignored, so a destination that does not exist yet is no failure.
    std::filesystem::remove(to, ignored);

    Demuxer input(source, stop);
    AVStream* video = input.videoStream();
    if (!video)
        throw AppError(_("没有视频轨"));

    DisplayTransform transform = displayTransform(video);
    // The same displayed size as the probe's: the pixel aspect applied, then the turn.
    DisplaySize shown =
        shownSize(video->codecpar->width, video->codecpar->height, pixelAspect(input.context(), video), transform);
    FrameSize rendered{int(std::round(shown.width)), int(std::round(shown.height))};

    VideoSettings settings;
    // A 3840x2160 picture with a short side of 1080 becomes 1920x1080; without one the displayed
    // size is kept, made even.
    settings.size = outputSize(rendered, shortSide);
    settings.clockwiseQuarterTurns = transform.clockwiseQuarterTurns();
    settings.bitrate = bitrate;
    settings.expectedFps = info.fps;
    settings.duration = info.duration;
    settings.startTime = input.startTime();

    Muxer muxer(to);
    VideoPipeline pictures(video, settings, muxer, progress, stop);
    std::unique_ptr<AudioMixer> sound;
    std::vector<AVStream*> audio = input.audioStreams();
    std::vector<const AVStream*> used(audio.begin(), audio.end());
    // The picture stream joins the audio list because the demuxer is told to keep only what is
    // listed.
    used.push_back(video);
    input.keepOnly(used);
    if (!audio.empty())
        sound = std::make_unique<AudioMixer>(audio, settings.startTime, muxer, stop);
    // Opened after the pipeline and mixer are constructed with the muxer, since streams must be
    // added before the header.
    if (muxer.open() < 0)
        throw AppError(_("无法写入临时文件"));

    ff::Packet packet = ff::makePacket();
    for (;;) {
        int ret = input.read(packet.get());
        if (ret == AVERROR_EOF && !input.cutShort())
            break;
        if (ret < 0)
            throw AppError(_("读取视频中途失败"));
        if (packet->stream_index == video->index)
            pictures.send(packet.get());
        else if (sound && sound->handles(packet->stream_index))
            sound->send(packet->stream_index, packet.get());
        av_packet_unref(packet.get());
    }
    // A null packet marks the end of the pictures; it goes in before the written frames are
    // counted.
    pictures.send(nullptr);
    if (sound)
        sound->finish();
    // Checked before the frame count, so a stop is reported as a cancellation and not as a reading
    // failure.
    media::throwIfStopped(stop);
    if (pictures.framesWritten() == 0)
        throw AppError(_("读取视频中途失败"));
    if (muxer.finish() < 0)
        throw AppError(_("转码没有完成"));
    return settings.size;
}

} // namespace zelvo
