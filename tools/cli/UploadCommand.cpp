// `zelvo upload FILE --project ID …`: one movie as a new version, with its
// renditions, as the window would send it. Ctrl-C cancels cleanly; a second
// Ctrl-C ends the program at once. SIGHUP and SIGTERM interrupt: the upload
// is kept, and the same command later continues it.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "Command.h"
#include "ExitCodes.h"
#include "LinkOptions.h"
#include "ProgressLine.h"
#include "Site.h"
#include "StopOnSignal.h"
#include "Terminal.h"
#include "Unfinished.h"
#include "UploadBatch.h"
#include "UploadChecks.h"
#include "UploadReport.h"
#include "Utf8Text.h"
#include "job/Job.h"
#include "media/Probe.h"
#include "service/RequestPolicy.h"

namespace zelvo::cli {

namespace {

constexpr const char* kUsage =
    "zelvo upload FILE|FOLDER... --project ID [--name N] [--quality 1080,720 | --quality none] [--raw] [--json] "
    "[--restart] [--one-step-at-a-time] [--connections N] [--limit-rate RATE]";

bool signedOut(const std::exception_ptr& failure)
{
    return classify(failure, false) == FailureKind::SignedOut;
}

} // namespace

int runUpload(std::span<char* const> args)
{
    std::string projectId;
    std::vector<std::string> operands;
    std::optional<std::string> name;
    std::optional<std::vector<int>> wanted;
    bool raw = false, json = false, restart = false, oneStep = false;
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
        else if (a == "--one-step-at-a-time")
            oneStep = true;
        else if (i + 1 < args.size() && applyLinkOption(a, args[i + 1]))
            ++i;
        else if (a == "--") {
            operands.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else
            return usageError(kUsage);
    }
    if (operands.empty() || projectId.empty())
        return usageError(kUsage);
    requireUtf8(projectId, "项目编号");
    if (name)
        requireUtf8(*name, "版本名");
    // Several films, or a folder of them: one after another.
    if (operands.size() > 1 || std::filesystem::is_directory(operands.front()))
        return runUploadBatch(UploadRequest{operands, projectId, name, wanted, raw, json, restart, oneStep});
    const std::string file = operands.front();

    // Everything that can be refused is refused before anything is encoded
    // or sent: the qualities against the file, then the project on the site.
    ProgressLine line(stderrIsTerminal());
    ZelvoAPI::Options options;
    options.onRetry = [&](const RetryNotice& notice) { line.retry(notice); };
    ZelvoAPI api = siteClient(options);
    MediaInfo info = probe(file);
    JobOptions opt{projectId, versionName(name, file), chooseQualities(wanted, info), raw};
    JournalStore store;
    tidyUnfinished(api, store);
    Journal journal = journalForUpload(api, store, file, opt, restart);
    StopOnSignal stopper;
    std::optional<JobResult> made; // once the version exists
    JobHooks hooks;
    hooks.uploading = [&](std::int64_t bytes) { line.setUploadBytes(bytes); };
    hooks.step = [&](const JobResult& sofar) { made = sofar; };
    hooks.notice = [&](const std::string& text) {
        line.finish();
        std::fprintf(stderr, "%s\n", text.c_str());
    };
    hooks.interrupted = [&] { return stopper.interrupted(); };
    bool kept = false;
    hooks.kept = [&] { kept = true; };
    hooks.oneStepAtATime = oneStep;
    auto end = [&](const JobResult& r, bool cancelled) {
        line.finish();
        std::string address = api.base() + "/zelvo/p/" + projectId + "?v=" + r.version.id;
        return reportUpload({address, r, opt.qualities, cancelled}, json);
    };
    auto cancelledEnd = [&] {
        if (made)
            return end(*made, true);
        line.finish();
        std::fputs("已取消\n", stderr);
        return int(kExitCancelled);
    };
    try {
        requireProject(api, projectId, stopper.token());
        ReportFn report = [&](const std::string& stage, double f) { line.report(stage, f); };
        JobResult result = runJob(api, journal, store, info, report, stopper.token(), hooks);
        return end(result, false);
    } catch (...) {
        line.finish();
        if (stopper.interrupted()) {
            std::fputs(kept ? "已中断，再次运行同一命令会接着上传\n" : "已中断\n", stderr);
            return stopper.exitStatus();
        }
        if (stopper.signalled())
            return cancelledEnd();
        // The network went away past the last retry, or the session ended.
        if (kept)
            std::fputs(signedOut(std::current_exception())
                           ? "这次上传已保留，用 zelvo login 登录后再次运行同一命令会接着上传\n"
                           : "这次上传已保留，再次运行同一命令会接着上传\n",
                       stderr);
        throw;
    }
}

} // namespace zelvo::cli
