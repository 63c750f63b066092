// `zelvo projects` and `zelvo new-project`.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Command.h"
#include "ExitCodes.h"
#include "JsonOut.h"
#include "Site.h"
#include "Utf8Text.h"
#include "common/Messages.h"

namespace zelvo::cli {

namespace {

std::string fpsText(double fps)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", fps);
    return text;
}

// One tab-separated line; the site's texts cannot break it apart.
void printProject(const Project& p)
{
    std::printf("%s\t%s\t%s\n", printable(p.id).c_str(), printable(p.title).c_str(), fpsText(p.fps).c_str());
}

} // namespace

int runProjects(std::span<char* const> args)
{
    // The flag must be the sole argument; anything else, even the flag given twice, gets the usage
    // error before the site is asked.
    const bool json = args.size() == 1 && std::strcmp(args[0], "--json") == 0;
    if (!args.empty() && !json)
        return usageError("zelvo projects [--json]");
    std::vector<Project> projects = siteClient().projects();
    if (json) {
        // Starting from array() makes an empty result print as [] instead of null, and the ordered
        // type keeps id, title and fps in this order.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const Project& p : projects)
            list.push_back({{"id", p.id}, {"title", p.title}, {"fps", p.fps}});
        printJson({{"projects", list}});
        return 0;
    }
    for (const Project& p : projects)
        printProject(p);
    return 0;
}

int runNewProject(std::span<char* const> args)
{
    constexpr const char* kUsage = "zelvo new-project TITLE [--fps F]";
    std::string title;
    double fps = 24;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (std::strcmp(args[i], "--fps") == 0 && i + 1 < args.size()) {
            char* end = nullptr;
            // Rounds to thousandths: 23.97602 goes to 23976.02, then 23976, then 23.976. The range
            // test below sees the rounded rate.
            fps = std::round(std::strtod(args[++i], &end) * 1000) / 1000;
            // `*end` catches trailing text, as in "24fps". strtod also accepts "nan" and "inf",
            // hence isfinite. An empty argument parses as 0 and falls below 1.
            if (!end || *end || !std::isfinite(fps) || fps < 1 || fps > 240)
                throw UsageError(_("帧率不对（1 到 240 之间，例如 23.976）"));
        } else if (std::strcmp(args[i], "--") == 0 && i + 2 == args.size()) {
            title = args[++i];
        } else {
            return usageError(kUsage);
        }
    }
    if (title.empty())
        return usageError(kUsage);
    requireUtf8(title, _("项目名"));
    printProject(siteClient().createProject(title, fps));
    return 0;
}

} // namespace zelvo::cli
