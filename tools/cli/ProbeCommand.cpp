// `zelvo probe FILE [--json]`: what the uploader measures in a movie file.
#include <cstdio>
#include <cstring>

#include "Command.h"
#include "JsonOut.h"
#include "UploadChecks.h"
#include "Utf8Text.h"
#include "common/Messages.h"
#include "media/Ladder.h"
#include "media/Probe.h"

namespace zelvo::cli {

int runProbe(std::span<char* const> args)
{
    bool json = false;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (std::strcmp(args[i], "--json") == 0) {
            json = true;
        } else if (std::strcmp(args[i], "--") == 0) {
            // What follows `--` is taken as file names, even when it begins with dashes, and
            // `--json` counts only before it. With nothing after it the list is empty, which the
            // count check below refuses.
            files.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else {
            return usageError("zelvo probe FILE [--json]");
        }
    }
    if (files.size() != 1)
        return usageError("zelvo probe FILE [--json]");
    // Measured before anything is printed, so an exception here leaves stdout empty.
    MediaInfo info = probe(files.front());
    const std::vector<int> offered = availableQualities(info);
    if (json) {
        // The values go out unrounded and in this order. The bit rate stays in bit/s, while the
        // text form divides it: 5000000 is shown as "5.00 Mbit/s".
        printJson({
            {"duration", info.duration},
            {"width", info.width},
            {"height", info.height},
            {"fps", info.fps},
            {"codec", info.codec},
            {"bitrate", info.bitrate},
            {"canRemux", info.canRemux},
            {"shortSide", info.shortSide()},
            {"qualities", offered},
        });
        return 0;
    }
    std::printf(_("时长\t%.3f 秒\n"), info.duration);
    std::printf(_("画面\t%d×%d\n"), info.width, info.height);
    std::printf(_("帧率\t%g\n"), info.fps);
    std::printf(_("编码\t%s\n"), printable(info.codec).c_str());
    std::printf(_("码率\t%.2f Mbit/s\n"), info.bitrate / 1e6);
    std::printf(_("原样封装\t%s\n"), info.canRemux ? _("可以") : _("不行，要转码"));
    // The string from `qualityList` is a temporary that lives until the end of this statement, so
    // its pointer is good for the call but must not be stored.
    std::printf(_("清晰度\t%s\n"), offered.empty() ? _("无") : qualityList(offered).c_str());
    return 0;
}

} // namespace zelvo::cli
