// `zelvo poster IN OUT.jpg`: the poster frame as the upload would send it.
#include <cstdio>
#include <fstream>

#include "Command.h"
#include "media/Poster.h"
#include "media/Probe.h"

namespace zelvo::cli {

int runPoster(std::span<char* const> args)
{
    if (args.size() != 2) {
        std::fputs("usage: zelvo poster IN OUT.jpg\n", stderr);
        return 2;
    }
    std::string jpeg = posterJPEG(args[0], probe(args[0]).duration);
    std::ofstream(args[1], std::ios::binary) << jpeg;
    return 0;
}

} // namespace zelvo::cli
