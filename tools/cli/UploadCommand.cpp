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
#include "ProgressLine.h"
#include "Site.h"
#include "Terminal.h"
#include "UploadChecks.h"
#include "UploadReport.h"
#include "Unfinished.h"
#include "Utf8Text.h"
#include "job/Job.h"
#include "media/Probe.h"

namespace zelvo::cli {

namespace {

constexpr const char* kUsage =
    "zelvo upload FILE --project ID [--name N] [--quality 1080,720 | --quality none] [--raw] [--json] "
    "[--restart] [--one-step-at-a-time]";

// Turns SIGINT, SIGHUP and SIGTERM into a stop request, handled on a thread
// of its own so that the job can abort its upload and clean up (SIGINT) or
// keep it for the next run (the other two).
class StopOnSignal {
public:
    StopOnSignal()
    {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGHUP);
        sigaddset(&set_, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        waiter_ = std::thread([this] {
            for (int sig = 0; sigwait(&set_, &sig) == 0 && sig != SIGUSR1;) {
                if (signalled_.exchange(true))
                    endNow(sig);   // the user will not wait for the abort
                signal_ = sig;
                if (sig == SIGINT)
                    say("\n正在取消…（再按一次 Ctrl-C 立即退出）\n");
                stop_.request_stop();
            }
        });
    }
    ~StopOnSignal()
    {
        pthread_kill(waiter_.native_handle(), SIGUSR1);
        waiter_.join();
    }
    std::stop_token token() const { return stop_.get_token(); }
    bool signalled() const { return signalled_; }
    // SIGHUP or SIGTERM: the program is being ended, not the upload cancelled.
    bool interrupted() const { return signalled_ && signal_ != SIGINT; }
    int exitStatus() const { return 128 + signal_; }

private:
    static void say(std::string_view text) { (void)!::write(STDERR_FILENO, text.data(), text.size()); }
    [[noreturn]] static void endNow(int sig)
    {
        say("\n已中断\n");
        ::_exit(128 + sig);
    }

    sigset_t set_{};
    std::stop_source stop_;
    std::atomic<int> signal_{0};
    std::atomic<bool> signalled_{false};
    std::thread waiter_;
};

bool signedOut(const std::exception_ptr& failure)
{
    return classify(failure, false) == FailureKind::SignedOut;
}

} // namespace

int runUpload(std::span<char* const> args)
{
    std::string file, projectId;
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
        else if (file.empty() && !a.starts_with("--"))
            file = a;
        else
            return usageError(kUsage);
    }
    if (file.empty() || projectId.empty())
        return usageError(kUsage);
    requireUtf8(projectId, "项目编号");
    if (name)
        requireUtf8(*name, "版本名");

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
    std::optional<JobResult> made;   // once the version exists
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
