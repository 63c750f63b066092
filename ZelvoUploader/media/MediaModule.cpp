// The media work as a loadable module: the table of the FFmpeg-backed functions.
#include "media/MediaVersion.h"
#include "media/MediaWork.h"
#include "media/Poster.h"
#include "media/Probe.h"
#include "media/Remux.h"
#include "media/Transcode.h"

extern "C" __attribute__((visibility("default"))) const zelvo::MediaWork* zelvo_media_work(std::size_t layout)
{
    static const zelvo::MediaWork work{&zelvo::probe, &zelvo::posterJPEG, &zelvo::remux, &zelvo::transcode,
                                       &zelvo::ffmpegVersion};
    return layout == sizeof(work) ? &work : nullptr;
}
