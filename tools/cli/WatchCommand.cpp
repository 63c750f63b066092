// `zelvo watch FOLDER --project ID …`: uploads every film that appears in an
// export folder once it is finished, each once, also across restarts and
// beside other watchers and windows (the uploaded films are remembered with
// the window). A film that failed for a cause that may pass (the network,
// the site for a while) is tried again by itself. SIGTERM, SIGHUP and Ctrl-C
// end it; an upload under way is kept for the next run (Ctrl-C: cancelled).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "Command.h"
#include "ErrorText.h"
#include "ExitCodes.h"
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
#include "job/FolderWatcher.h"
#include "job/WatchRetry.h"
#include "media/Probe.h"

namespace zelvo::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "zelvo watch FOLDER --project ID [--settle SECONDS] [--quality 1080,720 | --quality none] [--raw] [--json] "
    "[--one-step-at-a-time] [--connections N] [--limit-rate RATE] [--not-on-metered] [--not-on-battery]";

using Clock = FolderWatcher::Clock;

struct Failing {
    int attempts = 0;
    Clock::time_point named; // when it was last said
};

double parseSettle(const std::string& text)
{
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(seconds >= 0) || seconds > 86400)
        throw UsageError(fill(_("等待时间不对：%1（秒数，例如 30）"), {printable(text)}));
    return seconds;
}

} // namespace

int runWatch(std::span<char* const> args)
{
    std::string folder, projectId;
    std::optional<std::vector<int>> wanted;
    double settle = 30;
    bool raw = false, json = false, oneStep = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        if (a == "--project" && i + 1 < args.size())
            projectId = args[++i];
        else if (a == "--settle" && i + 1 < args.size())
            settle = parseSettle(args[++i]);
        else if (a == "--quality" && i + 1 < args.size())
            wanted = parseQualities(args[++i]);
        else if (a == "--raw")
            raw = true;
        else if (a == "--one-step-at-a-time")
            oneStep = true;
        else if (i + 1 < args.size() && applyLinkOption(a, args[i + 1]))
            ++i;
        else if (applyNetworkPowerOption(a))
            continue;
        else if (a == "--json")
            json = true;
        else if (a == "--" && i + 2 == args.size()) {
            folder = args[++i];
        } else
            return usageError(kUsage);
    }
    if (folder.empty() || projectId.empty())
        return usageError(kUsage);
    requireUtf8(projectId, _("项目编号"));
    if (!fs::is_directory(folder))
        throw UsageError(fill(_("找不到这个文件夹：%1"), {printable(folder)}));

    ProgressLine line(stderrIsTerminal());
    StopOnSignal stopper;
    FilmRunner runner(RunChoices{projectId, json, false, oneStep}, stopper, line);
    runner.checkProject();
    const WatchRetry waits = WatchRetry::fromEnvironment();
    FolderWatcher watcher(
        folder, std::chrono::duration_cast<FolderWatcher::Clock::duration>(std::chrono::duration<double>(settle)),
        [&](const fs::path& film, const FileStamp& stamp) {
            return runner.record().contains(film, stamp, runner.target());
        },
        [](const std::string& note) { std::fprintf(stderr, "%s\n", printable(note).c_str()); });
    std::fprintf(stderr, _("正在监视 %s（影片写完并 %g 秒不变后上传；Ctrl-C 结束）\n"), printable(folder).c_str(),
                 settle);

    // Films that failed for a cause that may pass: tried again, never
    // forgotten, named now and then.
    std::map<fs::path, Failing> failing;
    std::set<fs::path> busy; // said to be sent elsewhere
    while (std::optional<fs::path> film = watcher.next(stopper.token())) {
        const std::string label = film->filename().string();
        if (!stampOf(*film))
            continue; // gone again
        const auto was = failing.find(*film);
        if (was == failing.end() && !busy.contains(*film)) // a film looked at again is not announced again
            std::fprintf(stderr, _("%s 开始上传\n"), printable(label).c_str());
        MediaInfo info;
        try {
            info = probe(*film, stopper.token());
        } catch (const std::exception& e) {
            if (stopper.signalled())
                break;
            runner.notMade(*film, label, userMessage(e));
            failing.erase(*film);
            continue;
        }
        JobOptions opt{projectId, versionName(std::nullopt, *film), qualitiesOffered(wanted, info), raw};
        const bool first = was == failing.end();
        const FilmEnd end = runner.run(*film, info, opt,
                                       FilmWay{.label = label,
                                               .skipMade = true,
                                               .waitWhenBusy = false,
                                               .sayFailure = first,
                                               .afterKept = AfterKept::TriedLater});
        if (end.kind != FilmEnd::Busy)
            busy.erase(*film);
        switch (end.kind) {
        case FilmEnd::Made:
        case FilmEnd::MadeBefore: failing.erase(*film); break;
        case FilmEnd::Busy:
            // Another watcher or window sends it: look again later; by then
            // it is in the record and passed over.
            if (busy.insert(*film).second)
                std::fprintf(stderr, _("%s 正在另一个窗口或终端里上传到这个项目，等它传完再看\n"),
                             printable(label).c_str());
            watcher.again(*film, waits.first);
            break;
        case FilmEnd::Failed:
            if (!end.temporary) {
                failing.erase(*film); // again only once the film changes
                break;
            }
            {
                Failing& f = failing[*film];
                const auto now = Clock::now();
                if (first)
                    f = Failing{0, now};
                ++f.attempts;
                if (!first && now - f.named >= waits.nameEvery) {
                    f.named = now;
                    std::fprintf(stderr, _("%s 还是没有上传（已试 %d 次）：%s，稍后自动再试\n"),
                                 printable(label).c_str(), f.attempts, end.error.c_str());
                }
                watcher.again(*film, waits.after(f.attempts));
            }
            break;
        case FilmEnd::Cancelled:
        case FilmEnd::Interrupted: return end.exitStatus;
        }
    }
    std::fputs(_("已停止监视\n"), stderr);
    return kExitDone;
}

} // namespace zelvo::cli
