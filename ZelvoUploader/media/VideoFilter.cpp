#include "media/VideoFilter.h"

#include <sstream>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

namespace zelvo {

namespace {

// swscale's name for the frame's Y'CbCr matrix. Untagged pictures follow
// the usual convention: HD and larger are BT.709, smaller ones BT.601.
const char* matrixName(const AVFrame* f)
{
    switch (f->colorspace) {
    case AVCOL_SPC_BT709: return "bt709";
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return "bt601";
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return "bt2020";
    case AVCOL_SPC_SMPTE240M: return "smpte240m";
    case AVCOL_SPC_FCC: return "fcc";
    default: return f->width >= 1280 || f->height >= 720 ? "bt709" : "bt601";
    }
}

bool fullRangeInput(const AVFrame* f)
{
    if (f->color_range == AVCOL_RANGE_JPEG)
        return true;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

const char* turn(int quarterTurns)
{
    switch (quarterTurns) {
    case 1: return ",transpose=clock";
    case 2: return ",hflip,vflip";
    case 3: return ",transpose=cclock";
    default: return "";
    }
}

// Interlaced pictures woven into frames comb on every moving edge and ghost
// when scaled. bwdif makes one frame of each frame (the rate is kept). A
// stream that names its field order is deinterlaced throughout; otherwise
// the frames that say they are interlaced are.
std::string deinterlace(Scan scan, const AVFrame* frame)
{
    switch (scan) {
    case Scan::topFieldFirst: return "bwdif=mode=send_frame:parity=tff:deint=all,";
    case Scan::bottomFieldFirst: return "bwdif=mode=send_frame:parity=bff:deint=all,";
    default: return frame->interlaced_frame ? "bwdif=mode=send_frame:parity=auto:deint=interlaced," : "";
    }
}

} // namespace

Scan scanOf(const AVCodecParameters* codec)
{
    // The first letter is the field coded first, the second the one shown first.
    switch (codec->field_order) {
    case AV_FIELD_PROGRESSIVE: return Scan::progressive;
    case AV_FIELD_TT:
    case AV_FIELD_BT: return Scan::topFieldFirst;
    case AV_FIELD_BB:
    case AV_FIELD_TB: return Scan::bottomFieldFirst;
    default: return Scan::unknown;
    }
}

bool isHDR(const AVFrame* frame)
{
    return frame->color_trc == AVCOL_TRC_SMPTE2084 || frame->color_trc == AVCOL_TRC_ARIB_STD_B67;
}

bool VideoFilter::Input::operator==(const Input& o) const
{
    return format == o.format && width == o.width && height == o.height && av_cmp_q(sar, o.sar) == 0 &&
           colorspace == o.colorspace && range == o.range && transfer == o.transfer && primaries == o.primaries;
}

VideoFilter::Input VideoFilter::inputOf(const AVFrame* f)
{
    AVRational sar =
        f->sample_aspect_ratio.num > 0 && f->sample_aspect_ratio.den > 0 ? f->sample_aspect_ratio : AVRational{1, 1};
    return {f->format, f->width, f->height, sar, f->colorspace, f->color_range, f->color_trc, f->color_primaries};
}

VideoFilter::VideoFilter(VideoFilterSpec settings, AVRational timeBase) : spec_(settings), timeBase_(timeBase)
{
}

std::string VideoFilter::describe(const AVFrame* frame) const
{
    // Resize before turning: the turn then moves fewer pixels.
    bool sideways = spec_.clockwiseQuarterTurns % 2 == 1;
    int w = sideways ? spec_.height : spec_.width;
    int h = sideways ? spec_.width : spec_.height;
    const char* range = spec_.fullRange ? "pc" : "tv";
    const char* format = spec_.fullRange ? "yuvj420p" : "yuv420p";

    std::ostringstream f;
    f << deinterlace(spec_.scan, frame);
    if (isHDR(frame) || frame->color_primaries == AVCOL_PRI_BT2020) {
        // Linear light in floating point with 1.0 at HDR reference white
        // (203 nits, where cameras put SDR white), BT.2020 to BT.709
        // primaries, then a tone curve that keeps darker colours as they are
        // and rolls brighter highlights off instead of clipping them, and
        // back to BT.709 gamma. Without it PQ/HLG pictures look washed out.
        // (Mobius keeps saturation and mid-tones closer to the SDR look than
        // Hable, which darkens them.)
        f << "zscale=w=" << w << ":h=" << h << ":filter=bicubic:t=linear:npl=203";
        // A picture tagged with BT.2020 primaries alone: assume the rest.
        if (frame->color_trc == AVCOL_TRC_UNSPECIFIED)
            f << ":tin=709";
        if (frame->colorspace == AVCOL_SPC_UNSPECIFIED)
            f << ":min=2020_ncl";
        f << ",format=gbrpf32le,zscale=p=bt709";
        if (isHDR(frame))
            f << ",tonemap=tonemap=mobius:desat=0";
        f << ",zscale=t=bt709:m=bt709:r=" << (spec_.fullRange ? "full" : "limited") << ",format=" << format;
    } else {
        f << "scale=w=" << w << ":h=" << h << ":flags=bicubic:in_color_matrix=" << matrixName(frame)
          << ":in_range=" << (fullRangeInput(frame) ? "pc" : "tv") << ":out_color_matrix=bt709:out_range=" << range
          << ",format=" << format;
    }
    f << turn(spec_.clockwiseQuarterTurns);
    // The size already carries the pixel aspect: the pixels are now square.
    f << ",setsar=1";
    f << ",setparams=range=" << range << ":color_primaries=bt709:color_trc=bt709:colorspace=bt709";
    return f.str();
}

int VideoFilter::build(const AVFrame* frame)
{
    graph_.reset(avfilter_graph_alloc());
    if (!graph_)
        return AVERROR(ENOMEM);
    // Only the HDR chain (zscale, tonemap in floating point) works in
    // slices; on large pictures it needs every core to keep up with x264.
    graph_->nb_threads = 0;

    AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
    std::ostringstream args;
    args << "video_size=" << frame->width << "x" << frame->height << ":pix_fmt=" << frame->format
         << ":time_base=" << timeBase_.num << "/" << timeBase_.den << ":pixel_aspect=" << sar.num << "/" << sar.den;
    int ret = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args.str().c_str(), nullptr,
                                           graph_.get());
    if (ret < 0)
        return ret;
    ret =
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_.get());
    if (ret < 0)
        return ret;

    ret = ff::parseGraph(graph_.get(), describe(frame), ff::makeFilterEnd("out", sink_),
                         ff::makeFilterEnd("in", source_));
    if (ret < 0)
        return ret;
    ret = avfilter_graph_config(graph_.get(), nullptr);
    if (ret < 0)
        return ret;
    input_ = inputOf(frame);
    return 0;
}

int VideoFilter::drain()
{
    int ret = av_buffersrc_add_frame_flags(source_, nullptr, 0);
    if (ret < 0)
        return ret;
    for (;;) {
        ff::Frame out = ff::makeFrame();
        ret = pullFromGraph(out.get());
        if (ret == AVERROR_EOF || ret == AVERROR(EAGAIN))
            return 0;
        if (ret < 0)
            return ret;
        drained_.push_back(std::move(out));
    }
}

int VideoFilter::push(AVFrame* frame)
{
    if (!frame)
        return graph_ ? av_buffersrc_add_frame_flags(source_, nullptr, 0) : 0;
    if (!graph_ || !(inputOf(frame) == input_)) {
        int ret = graph_ ? drain() : 0;
        if (ret >= 0)
            ret = build(frame);
        if (ret < 0) {
            graph_.reset();
            return ret;
        }
    }
    return av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
}

int VideoFilter::pull(AVFrame* frame)
{
    if (!drained_.empty()) {
        av_frame_move_ref(frame, drained_.front().get());
        drained_.pop_front();
        return 0;
    }
    if (!graph_)
        return AVERROR_EOF;
    return pullFromGraph(frame);
}

int VideoFilter::pullFromGraph(AVFrame* frame)
{
    int ret = av_buffersink_get_frame(sink_, frame);
    // Deinterlacers count in half the time base (fields); callers count in
    // the source's.
    if (ret >= 0 && frame->pts != AV_NOPTS_VALUE)
        frame->pts = av_rescale_q(frame->pts, av_buffersink_get_time_base(sink_), timeBase_);
    return ret;
}

} // namespace zelvo
