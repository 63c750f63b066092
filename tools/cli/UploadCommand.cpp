// `zelvo upload FILE --project ID …`: one movie as a new version, with its
// renditions, as the window would send it. Ctrl-C cancels cleanly; SIGHUP
// and SIGTERM interrupt, and the same command later continues the upload.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

#include <pthread.h>

#include "Command.h"
#include "ProgressLine.h"
#include "Site.h"
#include "Terminal.h"
#include "Unfinished.h"
#include "job/Job.h"
#include "media/Ladder.h"
#include "media/Probe.h"

namespace zelvo::cli {

namespace {

constexpr const char* kUsage =
    "zelvo upload FILE --project ID [--name N] [--quality 1080,720 | --quality none] [--raw] [--restart]";

std::vector<int> parseQualities(const std::string& text)
{
    std::vector<int> out;
    if (text == "none")
        return out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (!item.empty() && item.back() == 'p')
            item.pop_back();
        char* end = nullptr;
        long q = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end || q <= 0 || q > 100000)
            throw AppError("清晰度不对：" + text);
        out.push_back(static_cast<int>(q));
    }
    return out;
}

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
            int sig = 0;
            sigwait(&set_, &sig);
            if (sig != SIGUSR1) {
                signal_ = sig;
                signalled_ = true;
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
    sigset_t set_{};
    std::stop_source stop_;
    std::atomic<int> signal_{0};
    std::atomic<bool> signalled_{false};
    std::thread waiter_;
};

} // namespace

int runUpload(std::span<char* const> args)
{
    std::string file, projectId, name;
    std::optional<std::vector<int>> wanted;
    bool raw = false, restart = false;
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
        else if (a == "--restart")
            restart = true;
        else if (file.empty() && !a.starts_with("--"))
            file = a;
        else
            return usageError(kUsage);
    }
    if (file.empty() || projectId.empty())
        return usageError(kUsage);

    ZelvoAPI api = siteClient();
    MediaInfo info = probe(file);
    if (name.empty())
        name = std::filesystem::path(file).stem().string();
    if (name.empty())
        name = "video";

    // Only the renditions this file offers, in ladder order.
    std::vector<int> offered = availableQualities(info);
    std::vector<int> want = wanted.value_or(std::vector<int>{1080, 720});
    std::vector<int> qualities;
    for (int q : offered)
        if (std::find(want.begin(), want.end(), q) != want.end())
            qualities.push_back(q);

    JobOptions opt{projectId, name, qualities, raw};
    JournalStore store;
    store.sweep();
    Journal journal = journalForUpload(api, store, file, opt, restart);
    ProgressLine line(stderrIsTerminal());
    StopOnSignal stopper;
    JobHooks hooks;
    hooks.uploading = [&](std::int64_t bytes) { line.setUploadBytes(bytes); };
    hooks.notice = [&](const std::string& text) {
        line.finish();
        std::fprintf(stderr, "%s\n", text.c_str());
    };
    hooks.interrupted = [&] { return stopper.interrupted(); };
    ReportFn report = [&](const std::string& stage, double f) {
        line.report(stage, f);
    };
    try {
        JobResult result = runJob(api, journal, store, info, report, stopper.token(), hooks);
        line.finish();
        for (const std::string& failure : result.failures)
            std::fprintf(stderr, "%s\n", failure.c_str());
        std::printf("%s/zelvo/p/%s?v=%s\n", api.base().c_str(), projectId.c_str(), result.version.id.c_str());
        return 0;
    } catch (...) {
        line.finish();
        if (stopper.interrupted()) {
            std::fputs("已中断，再次运行同一命令会接着上传\n", stderr);
            return stopper.exitStatus();
        }
        if (stopper.signalled()) {
            std::fputs("已取消\n", stderr);
            return 130;
        }
        if (keptForLater(std::current_exception(), stopper.token(), hooks)) {
            try {
                throw;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n再次运行同一命令会接着上传\n", describe(e).c_str());
                return 1;
            }
        }
        throw;
    }
}

} // namespace zelvo::cli
