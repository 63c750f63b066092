/*
 * Takes one film through its whole run: lock, record lookup, journal, project check, job, report
 * and record. `run` holds that sequence and the private methods serve its ends, with a FilmEnd
 * carrying the outcome to the caller. Progress goes to a ProgressLine shared with the caller,
 * which has to be closed with `finish` before other text is written to stderr. An exception in the
 * sequence becomes a FilmEnd too, and there a signal counts before the error itself. One runner
 * serves several films, which share its client, its stores and a project check that has passed.
 */
#include "FilmUpload.h"

#include <cstdio>

#include "ErrorText.h"
#include "EventText.h"
#include "ExitCodes.h"
#include "JsonOut.h"
#include "NetworkPowerOptions.h"
#include "ProgressLine.h"
#include "Site.h"
#include "Unfinished.h"
#include "UploadChecks.h"
#include "UploadReport.h"
#include "Utf8Text.h"
#include "common/Errors.h"
#include "common/Messages.h"
#include "job/FilmLock.h"
#include "service/RequestPolicy.h"

namespace zelvo::cli {

namespace {

// The callback keeps a reference to the line, so the line has to outlive the client made with
// these options.
ZelvoAPI::Options retriesOn(ProgressLine& line)
{
    ZelvoAPI::Options options;
    options.onRetry = [&line](const RetryNotice& notice) { line.show(JobEvent::retried(notice)); };
    return options;
}

std::string leadOf(const FilmWay& way)
{
    return way.label.empty() ? std::string() : printable(way.label) + " ";
}

} // namespace

FilmRunner::FilmRunner(const RunChoices& choices, StopOnSignal& stopper, ProgressLine& line)
    : choices_(choices),
      stopper_(stopper),
      line_(line),
      api_(siteClient(retriesOn(line)))
{
    // This work stands in the body because it needs `api_` and `store_` already built.
    tidyUnfinished(api_, store_);
    target_ = UploadTarget{api_.base(), rememberedAccount(), choices_.projectId};
}

void FilmRunner::checkProject()
{
    // The flag is set only after the request succeeds, so a failed check is made again on the next
    // call.
    if (projectChecked_)
        return;
    try {
        requireProject(api_, choices_.projectId, stopper_.token());
    } catch (const CancelledError&) {
        // A cancelled request does not tell which signal stopped it. SIGHUP and SIGTERM leave here
        // with their own exit status; otherwise the cancellation goes on unchanged.
        if (stopper_.interrupted())
            throw InterruptedBySignal(stopper_.exitStatus());
        throw;
    }
    projectChecked_ = true;
}

void FilmRunner::notMade(const std::filesystem::path& file, const std::string& label, const std::string& error) const
{
    std::fprintf(stderr, _("%s 没有上传：%s\n"), printable(label).c_str(), printable(error).c_str());
    if (choices_.json)
        printJson(nlohmann::ordered_json{{"file", file.string()}, {"error", error}});
    std::fflush(stdout);
}

FilmEnd FilmRunner::run(const std::filesystem::path& file, const MediaInfo& info, const JobOptions& opt,
                        const FilmWay& way)
{
    const std::string lead = leadOf(way);
    line_.nextFilm();
    // Set by the step hook, so that the catch block can still report a version when Ctrl-C comes
    // during the later work.
    std::optional<JobResult> made; // once the version exists
    bool kept = false;
    try {
        // One program at a time sends a film to this project; the one that
        // waited finds the film made, or its upload kept to continue.
        auto busy = [&] {
            line_.finish();
            std::fprintf(stderr, _("%s这部影片正在另一个窗口或终端里上传到这个项目，等它结束…\n"), lead.c_str());
        };
        // The lock stays in scope until `remember` has run, so a program waiting for it finds the
        // record already written.
        const std::optional<FilmLock> lock =
            way.waitWhenBusy
                ? std::optional<FilmLock>(FilmLock::take(filmLockFolder(), file, target_, stopper_.token(), busy))
                : FilmLock::tryTake(filmLockFolder(), file, target_);
        if (!lock)
            return FilmEnd{.kind = FilmEnd::Busy};
        // Taken before the job, so the record describes the file as it was then and not after a
        // later edit. Without a stamp the film is neither looked up nor remembered.
        const std::optional<FileStamp> stamp = stampOf(file);
        // A run that neither skips made films nor had to wait sends the film again, even when the
        // record holds it.
        if (stamp && (way.skipMade || lock->waited()))
            if (std::optional<UploadedFilm> before = record_.find(file, *stamp, target_))
                return madeBefore(file, way, *before);

        // Other choices than the film's unfinished upload are refused before
        // anything is sent, then the project is checked (once).
        Journal journal = journalForUpload(api_, store_, file, opt, choices_.restart);
        checkProject();
        JobHooks hooks;
        hooks.step = [&](const JobResult& sofar) { made = sofar; };
        hooks.interrupted = [&] { return stopper_.interrupted(); };
        hooks.oneStepAtATime = choices_.oneStepAtATime;
        JobEventFn events = [&](const JobEvent& e) {
            // Nothing is printed for a kept upload. The flag only chooses the words in the catch
            // block, once it is known how the run ended.
            if (e.kind == JobEvent::Kind::Kept) {
                kept = true;
            } else if (e.kind == JobEvent::Kind::Notice) {
                line_.finish();
                std::fprintf(stderr, "%s%s\n", lead.c_str(), noticeText(e.notice).c_str());
            } else {
                line_.show(e);
            }
        };
        // With no holds asked for, the events go straight to the handler above.
        if (std::shared_ptr<const HoldGate> holds = programHolds())
            events = heldEvents(std::move(events), holds, stopper_.token());
        JobResult result = runJob(api_, journal, store_, info, events, stopper_.token(), hooks);
        FilmEnd end = ended(file, way, opt, result, false);
        if (stamp)
            remember(file, lead, *stamp, end);
        return end;
    } catch (...) {
        line_.finish();
        // `kind` starts as Failed, so the failure path at the end sets only the other fields.
        FilmEnd out;
        // Once a signal has come, it decides the end whatever was thrown. SIGHUP and SIGTERM are
        // told apart first; what remains under `signalled` is treated as Ctrl-C.
        if (stopper_.interrupted()) {
            std::fprintf(stderr, kept ? _("%s已中断，再次运行同一命令会接着上传\n") : _("%s已中断\n"), lead.c_str());
            out.kind = FilmEnd::Interrupted;
            out.exitStatus = stopper_.exitStatus();
            return out;
        }
        if (stopper_.signalled()) {
            // The version already exists, so its address is reported although the run was
            // cancelled. This path does not write the record.
            if (made)
                return ended(file, way, opt, *made, true);
            std::fprintf(stderr, _("%s已取消\n"), lead.c_str());
            out.kind = FilmEnd::Cancelled;
            out.exitStatus = kExitCancelled;
            return out;
        }
        const std::exception_ptr failure = std::current_exception();
        const FailureKind kind = classify(failure, false);
        out.error = userMessage(failure);
        out.temporary = kind == FailureKind::Temporary;
        out.exitStatus = kExitFailed;
        try {
            // Thrown again only to learn its type: a UsageError changes the status from 1 to 2,
            // and the empty handler leaves it at 1 for anything else.
            std::rethrow_exception(failure);
        } catch (const UsageError&) {
            out.exitStatus = kExitUsage; // other choices than the kept upload's
        } catch (...) {
        }
        // The network went away past the last retry, or the session ended.
        std::string keptLine;
        // The watcher's promise to try again needs only a temporary failure, kept upload or not.
        // Otherwise a line is added only when something was kept, and it stays empty if not.
        if (way.afterKept == AfterKept::TriedLater && out.temporary)
            keptLine = kept ? _("这次上传已保留，稍后自动再试") : _("稍后自动再试");
        else if (kept)
            keptLine = kind == FailureKind::SignedOut
                           ? _("这次上传已保留，用 zelvo login 登录后再次运行同一命令会接着上传")
                           : _("这次上传已保留，再次运行同一命令会接着上传");
        // One film alone gets the error and the kept line on separate lines. A labelled film goes
        // through `notMade`, with the kept line in brackets, and so also gets its JSON object.
        if (way.sayFailure && way.label.empty())
            std::fprintf(stderr, "%s\n%s%s", out.error.c_str(), keptLine.c_str(), keptLine.empty() ? "" : "\n");
        else if (way.sayFailure)
            notMade(file, way.label, keptLine.empty() ? out.error : fill(_("%1（%2）"), {out.error, keptLine}));
        return out;
    }
}

FilmEnd FilmRunner::ended(const std::filesystem::path& file, const FilmWay& way, const JobOptions& opt,
                          const JobResult& r, bool cancelled)
{
    line_.finish();
    FilmEnd out;
    out.address = api_.versionAddress(opt.projectId, r.version.id);
    out.result = r;
    out.exitStatus = reportUpload(
        {out.address, r, opt.qualities, cancelled, way.label.empty() ? std::string() : file.string(), way.label},
        choices_.json);
    std::fflush(stdout);
    out.kind = cancelled ? FilmEnd::Cancelled : FilmEnd::Made;
    return out;
}

FilmEnd FilmRunner::madeBefore(const std::filesystem::path& file, const FilmWay& way, const UploadedFilm& made)
{
    line_.finish();
    // A recorded number of 3 adds "（V3）"; 0 adds nothing.
    const std::string number = made.number > 0 ? fill(_("（V%1）"), {std::to_string(made.number)}) : "";
    std::fprintf(stderr, _("已上传过，跳过：%s%s\n"), printable(file.filename().string()).c_str(), number.c_str());
    FilmEnd out;
    out.kind = FilmEnd::MadeBefore;
    out.address = made.address;
    // Rebuilt from the record so that it is printed from the same fields as a fresh upload.
    out.result = JobResult{VersionInfo{made.versionId, made.number}, made.failures, made.renditions};
    printVersion({out.address, out.result, {}, false, way.label.empty() ? std::string() : file.string(), way.label},
                 choices_.json);
    std::fflush(stdout);
    // Renditions that failed in the recorded run still count: the status is 3 although nothing was
    // sent now.
    out.exitStatus = made.failures.empty() ? kExitDone : kExitPartly;
    return out;
}

void FilmRunner::remember(const std::filesystem::path& file, const std::string& lead, const FileStamp& stamp,
                          const FilmEnd& end) const
{
    const JobResult& r = end.result;
    // The film is already up, so a record that cannot be written is only mentioned. Let out of
    // here, the exception would reach the catch block of `run` and turn a made film into a failed
    // one.
    try {
        record_.add(file, stamp, target_,
                    UploadedFilm{end.address, r.version.id, r.version.number, r.renditions, r.failures});
    } catch (const std::exception& e) {
        std::fprintf(stderr, _("%s记不下已上传（%s），下次可能再传一次\n"), lead.c_str(), userMessage(e).c_str());
    }
}

} // namespace zelvo::cli
