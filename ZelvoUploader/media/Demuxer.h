// An opened movie file: its streams and its packets in file order. Blocking
// reads stop promptly when the stop token fires.
#pragma once

#include <filesystem>
#include <stop_token>
#include <vector>

#include "media/FFmpegPtr.h"

namespace zelvo {

class Demuxer {
public:
    // Opens and measures the file; MediaError when FFmpeg cannot read it,
    // CancelledError when stopped meanwhile.
    Demuxer(const std::filesystem::path& file, std::stop_token stop);
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    AVFormatContext* context() const { return context_.get(); }
    // The first video stream that is a moving picture (cover art is not), or null.
    AVStream* videoStream() const;
    std::vector<AVStream*> audioStreams() const;
    // Seconds to take off every time so that outputs start at 0: the
    // container's start when it is positive, else 0.
    double startTime() const;

    // Tells the demuxer to skip every stream but these.
    void keepOnly(const std::vector<const AVStream*>& streams);

    // 0 with a packet, AVERROR_EOF at the end, another AVERROR on failure.
    // CancelledError when the stop token has fired.
    int read(AVPacket* packet);

    // True when the file's index points past its end: the file was cut off,
    // and reading stops early without an error of its own.
    bool cutShort() const;

private:
    static int interrupted(void* self);

    std::stop_token stop_;
    ff::InputFormat context_;
};

bool isCoverPicture(const AVStream* stream);

// Turns FFmpeg's own console messages off, once per process.
void silenceFFmpeg();

} // namespace zelvo
