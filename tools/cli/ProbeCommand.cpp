// `zelvo probe FILE [--json]`: what the uploader measures in a movie file.
#include <cstdio>
#include <cstring>

#include "Command.h"
#include "JsonOut.h"
#include "UploadChecks.h"
#include "Utf8Text.h"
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
            files.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else {
            return usageError("zelvo probe FILE [--json]");
        }
    }
    if (files.size() != 1)
        return usageError("zelvo probe FILE [--json]");
    MediaInfo info = probe(files.front());
    const std::vector<int> offered = availableQualities(info);
    if (json) {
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
    std::printf("时长\t%.3f 秒\n", info.duration);
    std::printf("画面\t%d×%d\n", info.width, info.height);
    std::printf("帧率\t%g\n", info.fps);
    std::printf("编码\t%s\n", printable(info.codec).c_str());
    std::printf("码率\t%.2f Mbit/s\n", info.bitrate / 1e6);
    std::printf("原样封装\t%s\n", info.canRemux ? "可以" : "不行，要转码");
    std::printf("清晰度\t%s\n", offered.empty() ? "无" : qualityList(offered).c_str());
    return 0;
}

} // namespace zelvo::cli
