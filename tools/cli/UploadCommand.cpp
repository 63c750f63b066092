// `zelvo upload FILE --project ID …`: one movie as a new version, with its
// renditions, as the window would send it. Ctrl-C cancels cleanly; a second
// Ctrl-C ends the program at once. SIGHUP and SIGTERM interrupt: the upload
// is kept, and the same command later continues it.
#include <filesystem>

#include "Command.h"
#include "FilmUpload.h"
#include "LinkOptions.h"
#include "NetworkPowerOptions.h"
#include "ProgressLine.h"
#include "StopOnSignal.h"
#include "Terminal.h"
#include "UploadBatch.h"
#include "UploadChecks.h"
#include "Utf8Text.h"
#include "common/Messages.h"
#include "job/Job.h"
#include "media/Probe.h"

namespace zelvo::cli {

namespace {

constexpr const char* kUsage =
    "zelvo upload FILE|FOLDER... --project ID [--name N] [--quality 1080,720 | --quality none] [--raw] [--json] "
    "[--restart] [--again] [--one-step-at-a-time] [--connections N] [--limit-rate RATE] [--not-on-metered] "
    "[--not-on-battery]";

} // namespace

int runUpload(std::span<char* const> args)
{
    std::string projectId;
    std::vector<std::string> operands;
    std::optional<std::string> name;
    std::optional<std::vector<int>> wanted;
    bool raw = false, json = false, restart = false, again = false, oneStep = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        if (a == "--project" && i + 1 < args.size())
            projectId = args[++i];
        else if (a == "--name" && i + 1 < args.size())
            name = args[++i];
        else if (a == "--quality" && i + 1 < args.size())
            wanted = parseQualities(args[++i]);
        else if (a == "--raw")
            raw = true;
        else if (a == "--json")
            json = true;
        else if (a == "--restart")
            restart = true;
        else if (a == "--again")
            again = true;
        else if (a == "--one-step-at-a-time")
            oneStep = true;
        else if (i + 1 < args.size() && applyLinkOption(a, args[i + 1]))
            ++i;
        else if (applyNetworkPowerOption(a))
            continue;
        else if (a == "--") {
            operands.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else
            return usageError(kUsage);
    }
    if (operands.empty() || projectId.empty())
        return usageError(kUsage);
    requireUtf8(projectId, _("项目编号"));
    if (name)
        requireUtf8(*name, _("版本名"));
    // Several films, or a folder of them: one after another.
    if (operands.size() > 1 || std::filesystem::is_directory(operands.front()))
        return runUploadBatch(UploadRequest{operands, projectId, name, wanted, raw, json, restart, again, oneStep});
    const std::filesystem::path file = operands.front();

    // Everything that can be refused is refused before anything is encoded
    // or sent: the qualities against the file, then the project on the site.
    ProgressLine line(stderrIsTerminal());
    MediaInfo info = probe(file);
    JobOptions opt{projectId, versionName(name, file), chooseQualities(wanted, info), raw};
    StopOnSignal stopper;
    FilmRunner runner(RunChoices{projectId, json, restart, oneStep}, stopper, line);
    // One film named alone is sent each time it is named (a corrected
    // export of the same name is a new version), never twice at once.
    return runner.run(file, info, opt, FilmWay{}).exitStatus;
}

} // namespace zelvo::cli
