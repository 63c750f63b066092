// `zelvo transcode IN OUT [--short-side N] [--bitrate B]`: one transcode as
// the upload would run it; used by the benchmarks.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "Command.h"
#include "media/Ladder.h"
#include "media/Probe.h"
#include "media/Transcode.h"

namespace zelvo::cli {

// Probes the input, settles the bitrate, transcodes, and prints the resulting size and rate as one
// JSON line on stdout. Bad usage returns 2 before any file is opened.
int runTranscode(std::span<char* const> args)
{
    if (args.size() < 2) {
        std::fputs("usage: zelvo transcode IN OUT [--short-side N] [--bitrate BITS]\n", stderr);
        return 2;
    }
    std::optional<int> shortSide;
    std::optional<double> bitrate;
    // Options come in flag and value pairs, so the index moves by two and `args[i + 1]` is in
    // range.
    for (size_t i = 2; i + 1 < args.size(); i += 2) {
        std::string_view flag = args[i];
        if (flag == "--short-side")
            shortSide = std::atoi(args[i + 1]);
        else if (flag == "--bitrate")
            bitrate = std::atof(args[i + 1]);
        else
            return 2;
    }
    MediaInfo info = probe(args[0]);
    // An explicit bitrate wins, then the rate for the given short side, then the main rate for
    // this film. With both flags, the short side still sets the size.
    double rate = bitrate ? *bitrate : shortSide ? renditionBitrate(*shortSide, info) : mainBitrate(info);
    FrameSize size = transcode(args[0], args[1], info, shortSide, rate, {});
    std::printf("{\"width\":%d,\"height\":%d,\"bitrate\":%.0f}\n", size.width, size.height, rate);
    return 0;
}

} // namespace zelvo::cli
