/*
 * Closes and frees output contexts, makes handles that throw instead of being null, and lends
 * handles to FFmpeg calls that rewrite raw pointers.
 */
#include "media/FFmpegPtr.h"

#include <new>

extern "C" {
#include <libavutil/mem.h>
}

namespace zelvo::ff {

void OutputFormatFree::operator()(AVFormatContext* p) const
{
    // avformat_free_context leaves pb open, so the file is closed first.
    if (p->pb)
        avio_closep(&p->pb);
    avformat_free_context(p);
}

Frame makeFrame()
{
    Frame frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    return frame;
}

Packet makePacket()
{
    Packet packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    return packet;
}

FilterInOut makeFilterEnd(const char* name, AVFilterContext* filter)
{
    FilterInOut end(avfilter_inout_alloc());
    if (!end)
        throw std::bad_alloc();
    // The entry frees its name with FFmpeg's allocator, so it needs a copy made by av_strdup.
    end->name = av_strdup(name);
    if (!end->name)
        throw std::bad_alloc();
    end->filter_ctx = filter;
    end->pad_idx = 0;
    return end;
}

int parseGraph(AVFilterGraph* graph, const std::string& description, FilterInOut inputs, FilterInOut outputs)
{
    // The parse takes the lists over for the call and hands back what it left
    // unlinked.
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    int ret = avfilter_graph_parse_ptr(graph, description.c_str(), &in, &out, nullptr);
    // Owned again, whatever is left is freed with the parameters, on success and failure alike.
    inputs.reset(in);
    outputs.reset(out);
    return ret;
}

void Options::set(const char* key, const char* value)
{
    if (av_dict_set(&entries_, key, value, 0) < 0)
        throw std::bad_alloc();
}

} // namespace zelvo::ff
