// The upload half of the model: opening a film, one film's run (for the
// single film and each film of a list), cancelling and resetting.
#include "Model.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>

#include <QFileInfo>
#include <QSettings>

#include "job/FilmLock.h"
#include "job/UploadedRecord.h"
#include "media/Ladder.h"
#include "media/UploadChoices.h"
#include "model/Convert.h"
#include "model/Failure.h"
#include "model/OffMain.h"
#include "model/Progress.h"
#include "model/StageText.h"

namespace zelvo {

namespace fs = std::filesystem;

namespace {

// The film's own unfinished upload for this site, account and project, or a
// new one.
Journal journalFor(const JournalStore& store, const std::string& site, const std::string& account, const fs::path& file,
                   const JobOptions& options)
{
    Journal wanted = newJournal(site, account, file, options);
    for (const Journal& j : store.list())
        if (j.site == site && j.account == account && j.source == wanted.source && j.projectId == options.projectId)
            return j;
    return wanted;
}

} // namespace

// --- Opening a file -----------------------------------------------------------------

QCoro::Task<> Model::openAsync(QUrl file)
{
    if (run_->running())
        co_return;
    run_->setResult(std::nullopt);
    film_->setInfo(std::nullopt);
    film_->setFile(QUrl());
    film_->setThumb(QImage(), {});
    QCoro::Task<> wrapped = work([this, file]() -> QCoro::Task<> {
        QCoro::Task<> opening = film_->measure(file);
        co_await opening;
    });
    co_await wrapped;
}

// --- Running an upload ----------------------------------------------------------------

void Model::start()
{
    if (film_->listed()) {
        startList();
        return;
    }
    if (!session_->api() || film_->file().isEmpty() || !film_->info() || film_->projectId().isEmpty())
        return;
    // None when the film's unfinished upload was made with other choices:
    // `mismatch` asks the user first.
    std::shared_ptr<Journal> journal = journalForStart(film_->chosenOptions());
    if (!journal)
        return;

    run_->setRunning(true);
    run_->setResult(std::nullopt);
    setError({});
    run_->restartStage();
    std::shared_ptr<void> activity = activity_ ? activity_() : nullptr;
    upload(session_->api(), std::move(journal), *film_->info(), std::move(activity));
}

QCoro::Task<Model::FilmEnd> Model::runFilm(std::shared_ptr<const ZelvoAPI> api, FilmRun run)
{
    std::stop_source stop = run_->beginFilm();
    auto alive = std::weak_ptr<void>(alive_);
    auto kept = std::make_shared<std::atomic<bool>>(false);
    std::function<void(QString)> notice;
    if (run.notices)
        notice = [this](const QString& text) { resume_->say(text); };
    JobEventFn report = run_->events(kept, notice);
    JobHooks hooks = run_->hooks();
    std::function<void()> waiting;
    if (run.notices)
        waiting = [this, alive] {
            postToMain(alive, [this] {
                resume_->say(
                    QCoreApplication::translate("Model", "这部影片正在另一个窗口或终端里上传到这个项目，等它结束…"));
            });
        };
    struct Ran {
        JobResult done;
        QString unrecorded;
    };
    FilmEnd end;
    try {
        // The journal is the job's alone until it returns.
        auto job = offMain(alive_,
                           [api, run, report, stop, hooks, waiting, store = store_, runJob = runJob_,
                            locks = stateFile("locks"), record = UploadedRecord(stateFile("uploaded.json")),
                            to = UploadTarget{api->base(), session_->account(), run.options.projectId}]() -> Ran {
                               // One program at a time sends a film to a project; one that
                               // waited finds it made, or its upload kept to continue.
                               const FilmLock lock = FilmLock::take(locks, run.file, to, stop.get_token(), waiting);
                               if (run.stamp && lock.waited())
                                   if (std::optional<UploadedFilm> made = record.find(run.file, *run.stamp, to))
                                       return Ran{JobResult{VersionInfo{made->versionId, made->number}, made->failures,
                                                            made->renditions},
                                                  {}};
                               Journal own = run.journal
                                                 ? Journal()
                                                 : journalFor(store, to.site, to.account, run.file, run.options);
                               Journal& journal = run.journal ? *run.journal : own;
                               Ran ran{runJob(*api, journal, store, run.info, report, stop.get_token(), hooks), {}};
                               // Remembered while the lock is held, so that the next holder finds it.
                               if (run.stamp) {
                                   try {
                                       record.add(run.file, *run.stamp, to,
                                                  UploadedFilm{api->versionAddress(to.projectId, ran.done.version.id),
                                                               ran.done.version.id, ran.done.version.number,
                                                               ran.done.renditions, ran.done.failures});
                                   } catch (...) {
                                       ran.unrecorded = describe(std::current_exception());
                                   }
                               }
                               return ran;
                           });
        Ran ran = co_await job;
        end.address = api->versionAddress(run.options.projectId, ran.done.version.id);
        end.done = std::move(ran.done);
        end.unrecorded = std::move(ran.unrecorded);
    } catch (...) {
        end.failure = std::current_exception();
        end.kept = *kept;
        end.stopped = cancellation(end.failure) || stop.stop_requested();
    }
    run_->endFilm();
    co_return end;
}

QCoro::Task<> Model::upload(std::shared_ptr<const ZelvoAPI> api, std::shared_ptr<Journal> journal, MediaInfo info,
                            std::shared_ptr<void> activity)
{
    JobOptions options;
    options.projectId = journal->projectId;
    FilmRun run{.file = fs::path(journal->source),
                .info = std::move(info),
                .options = std::move(options),
                .journal = journal,
                .stamp = std::nullopt,
                .notices = true};
    QCoro::Task<FilmEnd> running = runFilm(api, std::move(run));
    FilmEnd end = co_await running;
    if (end.done) {
        resume_->forget(journal->id);
        run_->setResult(UploadRun::Result{end.done->version, end.done->failures, journal->projectId, end.address,
                                          end.done->renditions});
    } else {
        // An upload kept for later (network gone, signed out) is offered again.
        if (end.kept) {
            resume_->setOpened(*journal);
        } else {
            resume_->forget(journal->id);
        }
        // Whatever a cancelled job ends with, the user asked for it: no message.
        if (!end.stopped && !signedOutBy(end.failure))
            setError(describe(end.failure));
    }
    // A pause holds the upload under way; the next one starts afresh.
    link_->resume();
    run_->setRunning(false);
    activity.reset();
    emit run_->finished();
    // Films handed over meanwhile follow, as a list.
    if (QList<QUrl> queued = film_->takeQueued(); !queued.isEmpty())
        addFiles(queued);
}

void Model::cancel()
{
    run_->cancel();
}

void Model::reset()
{
    // A finished list goes too: the frame is empty for the next film or list.
    if (film_->listed() && !run_->running()) {
        film_->films().setFilms({});
        film_->setListNote({});
    }
    clearOpened();
    setError({});
}

} // namespace zelvo
