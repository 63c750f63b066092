#include "FilmUpload.h"

#include <cstdio>

#include "ErrorText.h"
#include "EventText.h"
#include "ExitCodes.h"
#include "JsonOut.h"
#include "ProgressLine.h"
#include "Unfinished.h"
#include "UploadChecks.h"
#include "UploadReport.h"
#include "Utf8Text.h"
#include "service/RequestPolicy.h"

namespace zelvo::cli {

void reportNotMade(const FilmSettings& run, const std::filesystem::path& file, const std::string& label,
                   const std::string& error)
{
    std::fprintf(stderr, "%s 没有上传：%s\n", printable(label).c_str(), printable(error).c_str());
    if (run.json)
        printJson(nlohmann::ordered_json{{"file", file.string()}, {"error", error}});
    std::fflush(stdout);
}

FilmEnd uploadFilm(const FilmSettings& run, const std::filesystem::path& file, const MediaInfo& info,
                   const JobOptions& opt, const std::string& label)
{
    const ZelvoAPI& api = *run.api;
    StopOnSignal& stopper = *run.stopper;
    ProgressLine& line = *run.line;
    line.nextFilm();
    std::optional<JobResult> made; // once the version exists
    JobHooks hooks;
    hooks.step = [&](const JobResult& sofar) { made = sofar; };
    hooks.interrupted = [&] { return stopper.interrupted(); };
    bool kept = false;
    JobEventFn events = [&](const JobEvent& e) {
        if (e.kind == JobEvent::Kind::Kept) {
            kept = true;
        } else if (e.kind == JobEvent::Kind::Notice) {
            line.finish();
            std::fprintf(stderr, "%s %s\n", printable(label).c_str(), noticeText(e.notice).c_str());
        } else {
            line.show(e);
        }
    };
    hooks.oneStepAtATime = run.oneStepAtATime;
    auto end = [&](const JobResult& r, bool cancelled) {
        line.finish();
        FilmEnd out;
        out.address = api.versionAddress(opt.projectId, r.version.id);
        out.result = r;
        const int status = reportUpload({out.address, r, opt.qualities, cancelled, file.string(), label}, run.json);
        std::fflush(stdout);
        out.kind = cancelled ? FilmEnd::Cancelled : FilmEnd::Made;
        out.exitStatus = status;
        return out;
    };
    try {
        Journal journal = journalForUpload(api, *run.store, file, opt, run.restart);
        JobResult result = runJob(api, journal, *run.store, info, events, stopper.token(), hooks);
        return end(result, false);
    } catch (...) {
        line.finish();
        FilmEnd out;
        if (stopper.interrupted()) {
            std::fprintf(stderr, kept ? "%s 已中断，再次运行同一命令会接着上传\n" : "%s 已中断\n",
                         printable(label).c_str());
            out.kind = FilmEnd::Interrupted;
            out.exitStatus = stopper.exitStatus();
            return out;
        }
        if (stopper.signalled()) {
            if (made)
                return end(*made, true);
            std::fprintf(stderr, "%s 已取消\n", printable(label).c_str());
            out.kind = FilmEnd::Cancelled;
            out.exitStatus = kExitCancelled;
            return out;
        }
        out.error = userMessage(std::current_exception());
        // The network went away past the last retry, or the session ended.
        if (kept)
            out.error += classify(std::current_exception(), false) == FailureKind::SignedOut
                             ? "（这次上传已保留，用 zelvo login 登录后再次运行会接着上传）"
                             : "（这次上传已保留，再次运行会接着上传）";
        reportNotMade(run, file, label, out.error);
        return out;
    }
}

} // namespace zelvo::cli
