#include "Job.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "RenditionMaker.h"
#include "UserFolders.h"
#include "WorkFolder.h"
#include "common/AsciiText.h"
#include "common/Errors.h"
#include "common/Log.h"
#include "common/Messages.h"
#include "media/Ladder.h"
#include "media/Poster.h"
#include "media/Remux.h"
#include "media/Transcode.h"

namespace zelvo {

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The extension as written ("MOV" stays "MOV"); "mp4" when there is none.
// A file of the job as the log names it.
std::string fileName(int file)
{
    return file == kMainFile ? std::string("main file") : std::to_string(file) + "p";
}

std::string noticeName(JobNotice notice)
{
    switch (notice) {
    case JobNotice::SourceChanged: return "the film changed";
    case JobNotice::FileMissing: return "a work file is gone";
    case JobNotice::UploadForgot: return "the site forgot the upload";
    case JobNotice::VersionForgot: return "the site forgot the version";
    }
    return "unknown";
}

std::string extensionOf(const fs::path& file)
{
    std::string ext = file.extension().string();
    return ext.size() > 1 ? ext.substr(1) : "mp4";
}

std::string mediaTypeFor(const std::string& extension)
{
    const std::string ext = asciiLower(extension);
    if (ext == "mov")
        return "video/quicktime";
    if (ext == "m4v")
        return "video/x-m4v";
    return "video/mp4";
}

void removeQuietly(const fs::path& file)
{
    std::error_code ec;
    fs::remove(file, ec);
}

ZelvoAPI::ProgressFn forward(const JobEventFn& events, JobStep step, int file)
{
    return [&events, step, file](double fraction) {
        if (events)
            events(JobEvent::at(step, file, fraction));
    };
}

// The file of the job a work file name stands for ("q720.mp4": 720).
int qualityOf(const std::string& fileName)
{
    return fileName.size() > 1 && fileName[0] == 'q' ? std::atoi(fileName.c_str() + 1) : kMainFile;
}

// A transcode holds at its next progress report while the uploads are
// paused, and goes on when they continue.
ZelvoAPI::ProgressFn heldWhilePaused(const ZelvoAPI& api, ZelvoAPI::ProgressFn progress, std::stop_token stop)
{
    LinkControl* link = api.options().link.get();
    if (!link)
        return progress;
    return [link, progress = std::move(progress), stop](double fraction) {
        link->waitWhilePaused(stop);
        if (progress)
            progress(fraction);
    };
}

// Paused uploads make no request at all: each step that calls the site
// waits here first.
void waitWhilePaused(const ZelvoAPI& api, std::stop_token stop)
{
    if (LinkControl* link = api.options().link.get())
        link->waitWhilePaused(stop);
}

// A site that forgets what it was just given this often in one run is
// refusing, not forgetting.
constexpr int kMaxFreshStarts = 3;

// Where the job is, for what a failure there means: 404 to a version start
// names a project that is not there; to anything after it, an upload or a
// version the site has dropped.
enum class Step { Prepare, VersionStart, Upload, Poster, RenditionStart };

// What becomes of the job after a failed step.
enum class Fate {
    Keep,       // stop here; the next run goes on (nothing aborted)
    StartFresh, // the site forgot the upload or version: send it again from its start
    GiveUp,     // abort the upload under way; the job fails or notes the rendition
};

// One run of a job over its journal.
class JobRun {
public:
    JobRun(const ZelvoAPI& api, Journal& journal, const JournalStore& store, bool persist, const MediaInfo& info,
           const JobEventFn& events, std::stop_token stop, const JobHooks& hooks)
        : api_(api),
          j_(journal),
          store_(store),
          persist_(persist),
          info_(info),
          events_(events),
          stop_(stop),
          hooks_(hooks),
          source_(journal.source),
          logId_(journal.id.substr(0, 8)),
          work_(store.workFolder(journal)),
          renditions_(work_.path(), makeRendition(), stop)
    {
    }

    JobResult run()
    {
        logBegin();
        for (;;) {
            try {
                step_ = Step::Prepare;
                checkSource();
                save();
                sendMain();
                sendPoster();
                sendRenditions();
                JobResult result = sofar();
                finish();
                logStep("done: V" + std::to_string(result.version.number) + ", " +
                        std::to_string(result.renditions.size()) + " renditions made, " +
                        std::to_string(result.failures.size()) + " failed");
                return result;
            } catch (...) {
                const Fate fate = fateOf(std::current_exception());
                logFate(fate, std::current_exception());
                if (fate == Fate::StartFresh) { // a rendition start: the version is gone
                    ++freshStarts_;
                    startOver(JobNotice::VersionForgot);
                    continue;
                }
                if (fate == Fate::Keep)
                    keepForLater();
                else
                    giveUp();
                throw;
            }
        }
    }

private:
    JobResult sofar() const { return JobResult{*j_.version, j_.failures, j_.renditionsMade}; }

    void step()
    {
        if (hooks_.step)
            hooks_.step(sofar());
    }

    void save()
    {
        if (persist_) {
            store_.save(j_);
            saved_ = true;
        }
    }

    void finish()
    {
        if (persist_)
            store_.remove(j_);
    }

    void tell(const JobEvent& event) const
    {
        if (event.kind == JobEvent::Kind::Notice)
            logStep("fresh start: " + noticeName(event.notice));
        if (events_)
            events_(event);
    }

    bool interrupted() const { return hooks_.interrupted && hooks_.interrupted(); }

    void logStep(const std::string& what) const { logLine("job " + logId_ + " " + what); }

    void logBegin() const
    {
        std::string qualities;
        for (int q : j_.qualities)
            qualities += (qualities.empty() ? "" : ",") + std::to_string(q) + "p";
        logStep("begins: " + source_.string() + " (" + std::to_string(j_.sourceSize) + " B) to project " +
                j_.projectId + ", renditions " + (qualities.empty() ? "none" : qualities) +
                (j_.rawOriginal ? ", original untouched" : "") +
                (j_.started() ? ", continuing with " + std::to_string(j_.bytesOnSite()) + " B on the site" : ""));
    }

    // The decision about a failed job, with its cause.
    void logFate(Fate fate, const std::exception_ptr& failure) const
    {
        std::string cause = "unknown failure";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            cause = describe(e);
        } catch (...) {
        }
        if (stop_.stop_requested())
            cause = fate == Fate::Keep ? "program interrupted" : "cancelled";
        const char* what = fate == Fate::Keep ? "kept for the next run: " : fate == Fate::StartFresh ? "" : "failed: ";
        if (fate != Fate::StartFresh)
            logStep(what + cause);
    }

    // The one decision about a failed step, for every request of the job.
    Fate fateOf(const std::exception_ptr& failure) const
    {
        if (stop_.stop_requested())
            return persist_ && interrupted() ? Fate::Keep : Fate::GiveUp;
        switch (classify(failure, step_ == Step::Upload || step_ == Step::RenditionStart)) {
        case FailureKind::Temporary:
        case FailureKind::SignedOut: return persist_ ? Fate::Keep : Fate::GiveUp;
        case FailureKind::Forgotten: return freshStarts_ < kMaxFreshStarts ? Fate::StartFresh : Fate::GiveUp;
        default: return Fate::GiveUp;
        }
    }

    // Journal and work files stay for the next run; the upload under way is
    // not aborted.
    void keepForLater()
    {
        work_.keep();
        try {
            save();
        } catch (...) {
            // The journal saved last still describes acknowledged parts.
        }
        if (saved_)
            tell(JobEvent::kept());
    }

    void giveUp()
    {
        if (j_.upload)
            api_.abort(j_.upload->path, j_.upload->uploadId);
        finish();
    }

    // The job begins again as new, under the same journal id: the upload
    // under way is aborted and the work files removed.
    void startOver(JobNotice why)
    {
        tell(JobEvent::told(why));
        if (j_.upload)
            api_.abort(j_.upload->path, j_.upload->uploadId);
        Journal fresh = newJournal(j_.site, j_.account, source_, optionsOf(j_));
        fresh.id = j_.id;
        j_ = std::move(fresh);
        std::error_code ec;
        for (fs::directory_iterator it(work_.path(), ec), end; !ec && it != end; it.increment(ec))
            removeQuietly(it->path());
    }

    // A source that changed since the journal began is a new job.
    void checkSource()
    {
        std::optional<FileStamp> now = stampOf(source_);
        if (!now)
            (void)fileSize(source_); // the file system's error
        FileStamp before{j_.sourceSize, j_.sourceMtime};
        if (j_.started() && now && *now != before)
            startOver(JobNotice::SourceChanged);
        if (now) {
            j_.sourceSize = now->size;
            j_.sourceMtime = now->mtime;
        }
    }

    fs::path fileOf(const UploadInProgress& u) const { return u.file == "source" ? source_ : work_ / u.file; }

    // The file of the upload under way is still the one whose parts went.
    bool intact(const UploadInProgress& u, const std::string& expected) const
    {
        if (u.file != expected)
            return false;
        std::optional<FileStamp> stamp = stampOf(fileOf(u));
        return stamp && stamp->size == u.size;
    }

    // The upload under way cannot go on: the site drops it.
    void dropUpload(JobNotice why)
    {
        if (!j_.upload)
            return;
        tell(JobEvent::told(why));
        api_.abort(j_.upload->path, j_.upload->uploadId);
        j_.upload.reset();
        save();
    }

    UploadInProgress startVersion(const std::string& fileName, const fs::path& file)
    {
        const std::string versions = "/projects/" + j_.projectId + "/versions";
        const std::string ext = extensionOf(file);
        const std::int64_t size = fileSize(file);
        Json body{{"name", j_.name + "." + ext}, {"size", size},         {"type", mediaTypeFor(ext)},
                  {"duration", info_.duration},  {"width", info_.width}, {"height", info_.height}};
        step_ = Step::VersionStart;
        tell(JobEvent::at(JobStep::Start, kMainFile, 0));
        waitWhilePaused(api_, stop_);
        UploadStart start = api_.startUpload(versions, body, stop_);
        if (!start.versionId)
            throw AppError(_("服务器返回不完整"));
        return UploadInProgress{fileName, versions + "/" + *start.versionId, start.uploadId, start.partSize, size, 0, 0,
                                {}};
    }

    UploadInProgress startRendition(int q, const std::string& fileName, int width, int height)
    {
        const fs::path file = work_ / fileName;
        const std::int64_t size = fileSize(file);
        Json body{{"quality", q}, {"size", size}, {"width", width}, {"height", height}};
        step_ = Step::RenditionStart;
        tell(JobEvent::at(JobStep::Start, q, 0));
        waitWhilePaused(api_, stop_);
        UploadStart start = api_.startUpload(versionPath() + "/renditions", body, stop_);
        return UploadInProgress{fileName,       versionPath() + "/renditions/" + std::to_string(q),
                                start.uploadId, start.partSize,
                                size,           width,
                                height,         {}};
    }

    std::string versionPath() const
    {
        return "/projects/" + j_.projectId + "/versions/" + (j_.version ? j_.version->id : std::string());
    }

    void acknowledged(const UploadInProgress& u) const
    {
        tell(JobEvent::of(JobEvent::Kind::Acknowledged, qualityOf(u.file), u.acknowledgedBytes()));
    }

    // Sends the parts not yet acknowledged and completes. An upload the site
    // has forgotten starts afresh through `restart`; every other failure goes
    // to the caller, which decides (see `fateOf`).
    template <class T>
    T sendUpload(int file, const std::function<UploadInProgress()>& restart)
    {
        tell(JobEvent::of(JobEvent::Kind::Sending, file, j_.upload->size));
        logStep("step send " + fileName(file) + ": " + j_.upload->file + " (" + std::to_string(j_.upload->size) +
                " B, " + std::to_string(j_.upload->acknowledgedBytes()) + " B acknowledged before)");
        for (;;) {
            UploadInProgress& u = *j_.upload;
            acknowledged(u);
            try {
                step_ = Step::Upload;
                UploadStart start{std::nullopt, u.uploadId, u.partSize};
                auto parts = api_.uploadParts(fileOf(u), u.path, start, forward(events_, JobStep::Send, file), stop_,
                                              u.parts, [&](const PartDone& p) {
                                                  u.parts.push_back(p);
                                                  save();
                                                  acknowledged(u);
                                              });
                tell(JobEvent::at(JobStep::Complete, file, 1));
                waitWhilePaused(api_, stop_);
                return api_.complete<T>(u.path, u.uploadId, parts, stop_);
            } catch (...) {
                if (fateOf(std::current_exception()) != Fate::StartFresh)
                    throw;
            }
            ++freshStarts_;
            dropUpload(JobNotice::UploadForgot);
            j_.upload = restart();
            save();
        }
    }

    void sendMain()
    {
        if (j_.version) {
            step();
            return;
        }
        const std::string fileName = j_.rawOriginal ? "source" : "main.mp4";
        const fs::path file = j_.rawOriginal ? source_ : work_ / fileName;
        if (j_.upload && !intact(*j_.upload, fileName))
            dropUpload(j_.upload->file == fileName && !j_.rawOriginal ? JobNotice::FileMissing
                                                                      : JobNotice::SourceChanged);
        if (!j_.upload) {
            step_ = Step::Prepare;
            if (!j_.rawOriginal) {
                prepareMain(file);
                makePrivateFile(file);
            }
            j_.upload = startVersion(fileName, file);
            save();
        }
        makeNextAhead(std::nullopt);
        j_.version = sendUpload<VersionInfo>(kMainFile, [&] { return startVersion(fileName, file); });
        j_.doneBytes += j_.upload->size;
        j_.upload.reset();
        save();
        step();
        if (!j_.rawOriginal)
            removeQuietly(file);
    }

    // The rewrapped or re-encoded main file at `main`.
    void prepareMain(const fs::path& main)
    {
        // A rewrap has no progress to hold at: it waits before it begins.
        waitWhilePaused(api_, stop_);
        logStep("step prepare main file: " + std::string(info_.canRemux ? "rewrap" : "re-encode"));
        if (info_.canRemux) {
            tell(JobEvent::at(JobStep::Rewrap, kMainFile, 0));
            try {
                remux(source_, main, stop_);
                throwIfStopped(stop_);
                return;
            } catch (...) {
                throwIfStopped(stop_);
                // A file that will not rewrap is re-encoded instead.
                logStep("rewrap failed: re-encode instead");
            }
        }
        (void)transcode(source_, main, info_, std::nullopt, mainBitrate(info_),
                        heldWhilePaused(api_, forward(events_, JobStep::Transcode, kMainFile), stop_), stop_);
    }

    void sendPoster()
    {
        if (j_.posterDone)
            return;
        step_ = Step::Poster;
        tell(JobEvent::at(JobStep::Poster, kMainFile, 0));
        try {
            std::string jpeg = posterJPEG(source_, info_.duration, stop_);
            waitWhilePaused(api_, stop_);
            api_.putPoster(versionPath(), jpeg, stop_);
            logStep("step poster: sent (" + std::to_string(jpeg.size()) + " B)");
        } catch (const std::exception& e) {
            // A version without a poster is still a version.
            logStep("step poster: not sent (" + describe(e) + ")");
        } catch (...) {
        }
        // A cancel here is a cancel like anywhere else.
        throwIfStopped(stop_);
        j_.posterDone = true;
        save();
    }

    void sendRenditions()
    {
        std::vector<int> qualities = j_.qualities;
        std::stable_sort(qualities.begin(), qualities.end(), std::greater<int>());
        for (int q : qualities) {
            if (std::find(j_.renditionsDone.begin(), j_.renditionsDone.end(), q) != j_.renditionsDone.end())
                continue;
            const std::string fileName = "q" + std::to_string(q) + ".mp4";
            try {
                sendRendition(q, fileName);
                j_.renditionsMade.push_back(q);
            } catch (const std::exception& e) {
                // Kept, cancelled or the version forgotten: the whole job.
                if (stop_.stop_requested() || fateOf(std::current_exception()) != Fate::GiveUp)
                    throw;
                if (j_.upload)
                    api_.abort(j_.upload->path, j_.upload->uploadId);
                j_.failures.push_back(fill(_("%1p：%2"), {std::to_string(q), describe(e)}));
                logStep("rendition " + std::to_string(q) + "p failed: " + describe(e));
            }
            j_.renditionsDone.push_back(q);
            j_.upload.reset();
            save();
            renditions_.remove(q);
            step();
        }
    }

    void sendRendition(int q, const std::string& fileName)
    {
        if (j_.upload && !intact(*j_.upload, fileName))
            dropUpload(JobNotice::FileMissing);
        if (!j_.upload) {
            step_ = Step::Prepare;
            FrameSize size = renditions_.get(q);
            j_.upload = startRendition(q, fileName, size.width, size.height);
            save();
        }
        makeNextAhead(q);
        const int width = j_.upload->width, height = j_.upload->height;
        (void)sendUpload<QualityAnswer>(q,
                                        [&, q, width, height] { return startRendition(q, fileName, width, height); });
        j_.doneBytes += j_.upload->size;
    }

    // Transcodes one rendition from the source, reporting its progress.
    RenditionMaker::MakeFn makeRendition() const
    {
        return [this](int q, const fs::path& to, std::stop_token stop) {
            logStep("step transcode " + fileName(q) + ": " + to.filename().string());
            return transcode(source_, to, info_, q, renditionBitrate(q, info_),
                             heldWhilePaused(api_, forward(events_, JobStep::Transcode, q), stop), stop);
        };
    }

    // While a file uploads, the rendition after it (after `current`, or the
    // first one while the main file uploads) is made, when the disk has room
    // for it beside the file being sent: two made files at most.
    void makeNextAhead(std::optional<int> current)
    {
        if (hooks_.oneStepAtATime)
            return;
        std::vector<int> pending;
        for (int q : j_.qualities)
            if (std::find(j_.renditionsDone.begin(), j_.renditionsDone.end(), q) == j_.renditionsDone.end())
                pending.push_back(q);
        std::stable_sort(pending.begin(), pending.end(), std::greater<int>());
        auto next = pending.begin();
        if (current)
            next = std::upper_bound(pending.begin(), pending.end(), *current, std::greater<int>());
        if (next == pending.end() || renditions_.madeOrUnderWay(*next))
            return;
        std::optional<std::uintmax_t> free =
            hooks_.freeSpace ? hooks_.freeSpace(work_.path()) : freeSpaceAt(work_.path());
        if (!free || *free < expectedSize(*next))
            return;
        renditions_.startAhead(*next);
    }

    // A generous guess of a rendition file's size: its average rates with a
    // quarter more for rate swings, and room for the container.
    std::uintmax_t expectedSize(int q) const
    {
        constexpr double audioRate = 192'000, slack = 1.25, container = 16.0 * 1024 * 1024;
        double seconds = std::isfinite(info_.duration) ? std::max(info_.duration, 0.0) : 0.0;
        return std::uintmax_t((renditionBitrate(q, info_) + audioRate) / 8 * seconds * slack + container);
    }

    static std::optional<std::uintmax_t> freeSpaceAt(const fs::path& folder)
    {
        std::error_code ec;
        fs::space_info space = fs::space(folder, ec);
        if (ec)
            return std::nullopt;
        return space.available;
    }

    const ZelvoAPI& api_;
    Journal& j_;
    const JournalStore& store_;
    const bool persist_;
    const MediaInfo& info_;
    const JobEventFn& events_;
    std::stop_token stop_;
    const JobHooks& hooks_;
    const fs::path source_;
    const std::string logId_; // the journal's, which the rendition thread must not read
    WorkFolder work_;
    Step step_ = Step::Prepare;
    int freshStarts_ = 0;
    bool saved_ = false; // a journal of this job is on disk
    // Declared after the work folder: stopped and joined before it goes.
    RenditionMaker renditions_;
};

} // namespace

Journal newJournal(const std::string& site, const std::string& account, const fs::path& file, const JobOptions& opt)
{
    Journal j = JournalStore::fresh();
    j.site = site;
    j.account = account;
    j.projectId = opt.projectId;
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    j.source = (ec ? file : absolute.lexically_normal()).string();
    if (auto stamp = stampOf(file)) {
        j.sourceSize = stamp->size;
        j.sourceMtime = stamp->mtime;
    }
    j.name = opt.name;
    j.qualities = opt.qualities;
    j.rawOriginal = opt.rawOriginal;
    return j;
}

JobOptions optionsOf(const Journal& j)
{
    return {j.projectId, j.name, j.qualities, j.rawOriginal};
}

JobResult runJob(const ZelvoAPI& api, Journal& journal, const JournalStore& store, const MediaInfo& info,
                 const JobEventFn& events, std::stop_token stop, const JobHooks& hooks)
{
    return JobRun(api, journal, store, true, info, events, stop, hooks).run();
}

JobResult runJob(const ZelvoAPI& api, const fs::path& file, const MediaInfo& info, const JobOptions& opt,
                 const JobEventFn& events, std::stop_token stop, const StepFn& step)
{
    Journal journal = newJournal(api.base(), "", file, opt);
    JournalStore store;
    JobHooks hooks;
    hooks.step = step;
    return JobRun(api, journal, store, false, info, events, stop, hooks).run();
}

void dropJournal(const ZelvoAPI& api, const Journal& journal, const JournalStore& store) noexcept
{
    logLine("job " + journal.id.substr(0, 8) + " dropped: " + journal.source);
    if (journal.upload)
        api.abort(journal.upload->path, journal.upload->uploadId);
    store.remove(journal);
}

} // namespace zelvo
