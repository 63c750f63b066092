// `zelvo [--site ADDRESS] COMMAND ARGS…`: the uploader's command-line client.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "Command.h"
#include "Site.h"
#include "service/Errors.h"

namespace zelvo::cli {

std::span<const Command> commands()
{
    static const Command table[] = {
        {"login", "zelvo [--site ADDRESS] login [--email E] [--password-stdin]", &runLogin},
        {"whoami", "zelvo [--site ADDRESS] whoami", &runWhoami},
        {"logout", "zelvo [--site ADDRESS] logout", &runLogout},
        {"projects", "zelvo [--site ADDRESS] projects", &runProjects},
        {"new-project", "zelvo [--site ADDRESS] new-project TITLE [--fps F]", &runNewProject},
        {"upload",
         "zelvo [--site ADDRESS] upload FILE --project ID [--name N] [--quality 1080,720 | --quality none] [--raw] [--restart]",
         &runUpload},
        {"unfinished", "zelvo [--site ADDRESS] unfinished [--drop]", &runUnfinished},
        {"probe", "zelvo probe FILE", &runProbe},
        // Used by the benchmarks and for trying things out; not in the help text.
        {"transcode", "", &runTranscode},
        {"remux", "", &runRemux},
        {"poster", "", &runPoster},
        {"ladder", "", &runLadder},
    };
    return table;
}

int usageError(std::string_view usage)
{
    std::fprintf(stderr, "usage: %.*s\n", int(usage.size()), usage.data());
    return 2;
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
    int first = 1;
    while (first < argc && std::strncmp(argv[first], "--site", 6) == 0) {
        if (std::strcmp(argv[first], "--site") == 0 && first + 1 < argc) {
            zelvo::cli::siteOption() = argv[first + 1];
            first += 2;
        } else if (std::strncmp(argv[first], "--site=", 7) == 0) {
            zelvo::cli::siteOption() = argv[first] + 7;
            first += 1;
        } else {
            return usage();
        }
    }
    if (first >= argc)
        return usage();
    std::string_view name = argv[first];
    for (const auto& c : zelvo::cli::commands()) {
        if (c.name != name)
            continue;
        try {
            return c.run(std::span<char* const>(argv + first + 1, argc - first - 1));
        } catch (const zelvo::CancelledError&) {
            std::fputs("已取消\n", stderr);
            return 130;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", zelvo::describe(e).c_str());
            return 1;
        }
    }
    return usage();
}
