/*
 * Reports FFmpeg's release string and the versions of the libraries loaded at run time, which can
 * differ from the headers compiled against.
 */
#include "media/MediaVersion.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace zelvo {

namespace {

std::string dotted(unsigned version)
{
    // One integer packs all three parts, 8 bits each for minor and micro.
    return std::to_string(AV_VERSION_MAJOR(version)) + "." + std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

} // namespace

std::string ffmpegVersion()
{
    return std::string("FFmpeg ") + av_version_info() + " (libavformat " + dotted(avformat_version()) +
           ", libavcodec " + dotted(avcodec_version()) + ")";
}

} // namespace zelvo
