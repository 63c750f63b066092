#include "media/Demuxer.h"

#include "common/Messages.h"
#include "media/MediaError.h"
#include "media/StopCheck.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace zelvo {

namespace {

const char* const openFailed = N_("无法打开这个影片");

// Formats that are lists of other files or network streams (a playlist named
// like a movie would pull in any video on the disk and send it as this one).
bool readsOtherResources(std::string_view names) // "a,b,c": one format's names
{
    while (!names.empty()) {
        std::string_view name = names.substr(0, names.find(','));
        for (std::string_view refused : {"hls", "applehttp", "dash", "concat", "imf", "sdp", "rtsp", "rtp"})
            if (name == refused)
                return true;
        names.remove_prefix(std::min(names.size(), name.size() + 1));
    }
    return false;
}

// Every demuxer but those, as the comma list FFmpeg checks before it reads
// the file's header.
const std::string& allowedFormats()
{
    static const std::string list = [] {
        std::string out;
        void* state = nullptr;
        while (const AVInputFormat* format = av_demuxer_iterate(&state)) {
            if (readsOtherResources(format->name))
                continue;
            if (!out.empty())
                out += ',';
            out += format->name;
        }
        return out;
    }();
    return list;
}

} // namespace

bool isCoverPicture(const AVStream* stream)
{
    return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

void silenceFFmpeg()
{
    // The program writes no log; FFmpeg's reasons travel in the errors.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

int Demuxer::interrupted(void* self)
{
    return media::stopRequested(static_cast<Demuxer*>(self)->stop_) ? 1 : 0;
}

Demuxer::Demuxer(const std::filesystem::path& file, std::stop_token stop) : stop_(std::move(stop))
{
    media::throwIfStopped(stop_);
    silenceFFmpeg();
    // FFmpeg takes an empty file for damaged data; say what it is.
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error) && std::filesystem::file_size(file, error) == 0 && !error)
        throw MediaError(openFailed, AVERROR_EOF);
    // The file itself and nothing else: no other protocol for whatever the
    // container names, only formats that stand alone, and the name is a
    // file, never a numbered pattern ("clip%03d.jpg") of picture files.
    ff::Options options;
    options.set("protocol_whitelist", "file");
    options.set("format_whitelist", allowedFormats().c_str());
    options.set("pattern_type", "none");
    const std::string url = "file:" + file.string();

    context_.reset(avformat_alloc_context());
    if (!context_)
        throw std::bad_alloc();
    context_->interrupt_callback = {&Demuxer::interrupted, this};
    // FFmpeg takes the context over for the call: it frees it and leaves
    // null on failure.
    AVFormatContext* opening = context_.release();
    int ret = avformat_open_input(&opening, url.c_str(), nullptr, options.get());
    context_.reset(opening);
    if (ret < 0) {
        media::throwIfStopped(stop_);
        throw MediaError(openFailed, ret);
    }
    ret = avformat_find_stream_info(context_.get(), nullptr);
    media::throwIfStopped(stop_);
    if (ret < 0)
        throw MediaError(openFailed, ret);
}

AVStream* Demuxer::videoStream() const
{
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        AVStream* s = context_->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !isCoverPicture(s))
            return s;
    }
    return nullptr;
}

std::vector<AVStream*> Demuxer::audioStreams() const
{
    std::vector<AVStream*> result;
    for (unsigned i = 0; i < context_->nb_streams; ++i)
        if (context_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            result.push_back(context_->streams[i]);
    return result;
}

double Demuxer::startTime() const
{
    // Negative starts (audio priming before the first picture) are kept as
    // they are; only a stream that begins late (MPEG-TS) is moved to zero.
    if (context_->start_time == AV_NOPTS_VALUE || context_->start_time <= 0)
        return 0.0;
    return context_->start_time / double(AV_TIME_BASE);
}

void Demuxer::keepOnly(const std::vector<const AVStream*>& streams)
{
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        AVStream* s = context_->streams[i];
        bool kept = std::find(streams.begin(), streams.end(), s) != streams.end();
        s->discard = kept ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

bool Demuxer::cutShort() const
{
    std::int64_t size = context_->pb ? avio_size(context_->pb) : -1;
    if (size <= 0)
        return false;
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        AVStream* s = context_->streams[i];
        int count = avformat_index_get_entries_count(s);
        for (int e = count - 1; e >= 0; --e) {
            const AVIndexEntry* entry = avformat_index_get_entry(s, e);
            if (entry && entry->pos + entry->size > size)
                return true;
        }
    }
    return false;
}

int Demuxer::read(AVPacket* packet)
{
    media::throwIfStopped(stop_);
    int ret = av_read_frame(context_.get(), packet);
    media::throwIfStopped(stop_);
    return ret;
}

} // namespace zelvo
