// `zelvo watch FOLDER --project ID …`: uploads every film that appears in an
// export folder once it is finished, each once, also across restarts (the
// uploaded films are remembered with the window). SIGTERM, SIGHUP and Ctrl-C
// end it; an upload under way is kept for the next run (Ctrl-C: cancelled).
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Command.h"
#include "ErrorText.h"
#include "ExitCodes.h"
#include "FilmUpload.h"
#include "LinkOptions.h"
#include "ProgressLine.h"
#include "Site.h"
#include "StopOnSignal.h"
#include "Terminal.h"
#include "Unfinished.h"
#include "UploadBatch.h"
#include "UploadChecks.h"
#include "Utf8Text.h"
#include "job/FolderWatcher.h"
#include "job/UploadedRecord.h"
#include "media/Probe.h"

namespace zelvo::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "zelvo watch FOLDER --project ID [--settle SECONDS] [--quality 1080,720 | --quality none] [--raw] [--json] "
    "[--one-step-at-a-time] [--connections N] [--limit-rate RATE]";

double parseSettle(const std::string& text)
{
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(seconds >= 0) || seconds > 86400)
        throw UsageError("等待时间不对：" + printable(text) + "（秒数，例如 30）");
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
        else if (a == "--json")
            json = true;
        else if (a == "--" && i + 2 == args.size()) {
            folder = args[++i];
        } else
            return usageError(kUsage);
    }
    if (folder.empty() || projectId.empty())
        return usageError(kUsage);
    requireUtf8(projectId, "项目编号");
    if (!fs::is_directory(folder))
        throw UsageError("找不到这个文件夹：" + printable(folder));

    ProgressLine line(stderrIsTerminal());
    ZelvoAPI::Options options;
    options.onRetry = [&](const RetryNotice& notice) { line.retry(notice); };
    ZelvoAPI api = siteClient(options);
    StopOnSignal stopper;
    requireProject(api, projectId, stopper.token());
    JournalStore store;
    tidyUnfinished(api, store);
    const UploadedRecord record;
    const FilmSettings run{&api, &store, &stopper, &line, json, false, oneStep};
    FolderWatcher watcher(
        folder, std::chrono::duration_cast<FolderWatcher::Clock::duration>(std::chrono::duration<double>(settle)),
        [&](const fs::path& film, const FileStamp& stamp) { return record.contains(film, stamp); },
        [](const std::string& note) { std::fprintf(stderr, "%s\n", printable(note).c_str()); });
    std::fprintf(stderr, "正在监视 %s（影片写完并 %g 秒不变后上传；Ctrl-C 结束）\n", printable(folder).c_str(), settle);

    while (std::optional<fs::path> film = watcher.next(stopper.token())) {
        const std::string label = film->filename().string();
        const std::optional<FileStamp> stamp = stampOf(*film);
        if (!stamp)
            continue; // gone again
        std::fprintf(stderr, "%s 开始上传\n", printable(label).c_str());
        MediaInfo info;
        try {
            info = probe(*film, stopper.token());
        } catch (const std::exception& e) {
            if (stopper.signalled())
                break;
            reportNotMade(run, *film, label, userMessage(e));
            continue;
        }
        JobOptions opt{projectId, versionName(std::nullopt, *film), qualitiesOffered(wanted, info), raw};
        FilmEnd end = uploadFilm(run, *film, info, opt, label);
        if (end.kind == FilmEnd::Made) {
            try {
                record.add(*film, *stamp, end.address);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s 记不下已上传（%s），下次可能再传一次\n", printable(label).c_str(),
                             userMessage(e).c_str());
            }
        } else if (end.kind != FilmEnd::Failed) {
            return end.exitStatus;
        }
    }
    std::fputs("已停止监视\n", stderr);
    return kExitDone;
}

} // namespace zelvo::cli
