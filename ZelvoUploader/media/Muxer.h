// An MP4 file being written, laid out for progressive playback (the index is
// moved to the front when the file is closed).
#pragma once

#include <filesystem>

#include "media/FFmpegPtr.h"

namespace zelvo {

class Muxer {
public:
    explicit Muxer(const std::filesystem::path& file);
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    // Streams are added before `open`. Null when the muxer refuses.
    AVStream* addStream(const AVCodecContext* encoder);
    AVStream* addCopy(const AVStream* source);

    // Creates the file; an AVERROR on failure.
    int create();
    // Writes the header once the streams are added; an AVERROR when the
    // muxer refuses them.
    int writeHeader();
    // Both of the above.
    int open();
    // Writes one packet whose times are in `from`; an AVERROR on failure.
    int write(AVPacket* packet, AVStream* stream, AVRational from);
    // Writes the index and closes the file; an AVERROR on failure.
    int finish();

    AVFormatContext* context() const { return context_.get(); }

private:
    std::filesystem::path file_;
    ff::OutputFormat context_;
    bool headerWritten_ = false;
};

} // namespace zelvo
