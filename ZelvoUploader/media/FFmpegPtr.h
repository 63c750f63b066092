// Owning handles for FFmpeg objects, so that every early exit (error or
// cancellation) frees what was allocated. Each object is put into its handle
// in the statement that allocates it.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

namespace zelvo::ff {

struct CodecContextFree {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameFree {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FilterGraphFree {
    void operator()(AVFilterGraph* p) const { avfilter_graph_free(&p); }
};
// The whole list from this entry on.
struct FilterInOutFree {
    void operator()(AVFilterInOut* p) const { avfilter_inout_free(&p); }
};
// A file being read: closed (which frees it) whether or not it was opened.
struct InputFormatFree {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
// A file being written: its file closed, then the context freed (with the
// muxer's own state, when the header was written and the trailer was not).
struct OutputFormatFree {
    void operator()(AVFormatContext* p) const;
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using FilterGraph = std::unique_ptr<AVFilterGraph, FilterGraphFree>;
using FilterInOut = std::unique_ptr<AVFilterInOut, FilterInOutFree>;
using InputFormat = std::unique_ptr<AVFormatContext, InputFormatFree>;
using OutputFormat = std::unique_ptr<AVFormatContext, OutputFormatFree>;

// std::bad_alloc when FFmpeg has no memory for them.
Frame makeFrame();
Packet makePacket();
// An entry of a filter graph's open ends, named `name`, at `filter`'s pad 0.
FilterInOut makeFilterEnd(const char* name, AVFilterContext* filter);
// Adds the filters `description` names to `graph`, linked to the open ends:
// `inputs` take the description's last output, `outputs` feed its first
// input (avfilter_graph_parse_ptr). An AVERROR on failure.
int parseGraph(AVFilterGraph* graph, const std::string& description, FilterInOut inputs, FilterInOut outputs);

// Options handed to FFmpeg, which takes out the ones it uses and leaves the
// rest here to be freed.
class Options {
public:
    Options() = default;
    ~Options() { av_dict_free(&entries_); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    // std::bad_alloc when FFmpeg has no memory for it.
    void set(const char* key, const char* value);
    AVDictionary** get() { return &entries_; }

private:
    AVDictionary* entries_ = nullptr;
};

} // namespace zelvo::ff
