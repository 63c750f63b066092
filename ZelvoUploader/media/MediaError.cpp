#include "media/MediaError.h"

#include "service/Errors.h"

extern "C" {
#include <libavutil/error.h>
}

namespace zelvo {

std::string ffmpegErrorText(int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(averror, text, sizeof text) < 0)
        return "FFmpeg error " + std::to_string(averror);
    return text;
}

MediaError::MediaError(const std::string& action, int averror)
    : std::runtime_error(action + "（" + ffmpegErrorText(averror) + "）"), code_(averror)
{
}

void throwIfStopped(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancelledError();
}

} // namespace zelvo
