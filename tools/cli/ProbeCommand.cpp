// `zelvo probe FILE`: the file's MediaInfo as one JSON object.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Command.h"
#include "media/Probe.h"

namespace zelvo::cli {

int runProbe(std::span<char* const> args)
{
    if (args.size() != 1) {
        std::fputs("usage: zelvo probe FILE\n", stderr);
        return 2;
    }
    MediaInfo info = probe(args[0]);
    nlohmann::ordered_json out{
        {"duration", info.duration}, {"width", info.width},       {"height", info.height},
        {"fps", info.fps},           {"codec", info.codec},       {"bitrate", info.bitrate},
        {"canRemux", info.canRemux}, {"shortSide", info.shortSide()},
    };
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

} // namespace zelvo::cli
