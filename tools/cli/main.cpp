// `zelvo COMMAND ARGS…`: the uploader's command-line client.
#include <cstdio>
#include <exception>
#include <string_view>

#include "Command.h"

namespace zelvo::cli {

std::span<const Command> commands()
{
    static const Command table[] = {
        {"probe", "zelvo probe FILE", &runProbe},
        // Used by the benchmarks and for trying things out; not in the help text.
        {"transcode", "", &runTranscode},
        {"remux", "", &runRemux},
        {"poster", "", &runPoster},
    };
    return table;
}

} // namespace zelvo::cli

namespace {

int usage()
{
    std::fputs("usage:\n", stderr);
    for (const auto& c : zelvo::cli::commands())
        if (!c.usage.empty())
            std::fprintf(stderr, "  %.*s\n", int(c.usage.size()), c.usage.data());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    std::string_view name = argv[1];
    for (const auto& c : zelvo::cli::commands()) {
        if (c.name != name)
            continue;
        try {
            return c.run(std::span<char* const>(argv + 2, argc - 2));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    return usage();
}
