// `zelvo projects` and `zelvo new-project`.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Command.h"
#include "Site.h"

namespace zelvo::cli {

namespace {

std::string fpsText(double fps)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", fps);
    return text;
}

} // namespace

int runProjects(std::span<char* const> args)
{
    if (!args.empty())
        return usageError("zelvo projects");
    for (const Project& p : siteClient().projects())
        std::printf("%s\t%s\t%s\n", p.id.c_str(), p.title.c_str(), fpsText(p.fps).c_str());
    return 0;
}

int runNewProject(std::span<char* const> args)
{
    std::string title;
    double fps = 24;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (std::strcmp(args[i], "--fps") == 0 && i + 1 < args.size()) {
            char* end = nullptr;
            fps = std::round(std::strtod(args[++i], &end) * 1000) / 1000;
            if (!end || *end || !std::isfinite(fps) || fps < 1 || fps > 240)
                throw AppError("帧率不对");
        } else if (title.empty() && args[i][0] != '-') {
            title = args[i];
        } else {
            return usageError("zelvo new-project TITLE [--fps F]");
        }
    }
    if (title.empty())
        return usageError("zelvo new-project TITLE [--fps F]");
    Project p = siteClient().createProject(title, fps);
    std::printf("%s\t%s\t%s\n", p.id.c_str(), p.title.c_str(), fpsText(p.fps).c_str());
    return 0;
}

} // namespace zelvo::cli
