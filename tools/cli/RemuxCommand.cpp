// `zelvo remux IN OUT`: rewrap into MP4 as the upload would; used by the benchmarks.
#include <cstdio>

#include "Command.h"
#include "media/Remux.h"

namespace zelvo::cli {

int runRemux(std::span<char* const> args)
{
    if (args.size() != 2) {
        std::fputs("usage: zelvo remux IN OUT\n", stderr);
        return 2;
    }
    remux(args[0], args[1]);
    return 0;
}

} // namespace zelvo::cli
