// `zelvo ladder FILE`: the renditions offered for a file and the bit rates
// the upload would use, as one JSON object.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "Command.h"
#include "media/Ladder.h"
#include "media/Probe.h"

namespace zelvo::cli {

int runLadder(std::span<char* const> args)
{
    if (args.size() != 1) {
        std::fputs("usage: zelvo ladder FILE\n", stderr);
        return 2;
    }
    MediaInfo info = probe(args[0]);
    nlohmann::ordered_json renditions = nlohmann::ordered_json::object();
    for (int q : availableQualities(info))
        renditions[std::to_string(q)] = renditionBitrate(q, info);
    nlohmann::ordered_json out{{"main", mainBitrate(info)}, {"renditions", renditions}};
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

} // namespace zelvo::cli
