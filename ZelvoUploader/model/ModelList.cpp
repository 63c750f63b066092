// The model's list of films: several films or folders opened at once, sent
// one after another (a failed film does not stop the rest), remembered while
// under way, and the watched folder whose finished films join the list.
#include "Model.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>

#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include "job/FilmFiles.h"
#include "job/FilmLock.h"
#include "job/UploadedRecord.h"
#include "media/Ladder.h"
#include "media/UploadChoices.h"
#include "model/Failure.h"
#include "model/OffMain.h"
#include "model/RememberedList.h"
#include "service/RequestPolicy.h"

namespace zelvo {

namespace fs = std::filesystem;

namespace {

// What the measuring off the main thread hands back: the films in the order their paths were
// given, and the number of inputs left out.
struct Listing {
    std::vector<FilmEntry> films;
    int skipped = 0;
};

// The films of `paths` (folders give the films directly in them), measured
// in parallel; those that cannot be measured are listed as unfit.
Listing listFilms(const std::vector<fs::path>& paths)
{
    Listing out;
    std::vector<fs::path> files;
    for (const fs::path& p : paths) {
        // With an error code these tests return false instead of throwing, so a path that is
        // missing or cannot be read falls through to the last branch and is counted as skipped.
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            FolderFilms found = filmsInFolder(p);
            out.skipped += found.skipped;
            files.insert(files.end(), found.films.begin(), found.films.end());
        } else if (fs::is_regular_file(p, ec) && !isPartialName(p)) {
            files.push_back(p);
        } else {
            ++out.skipped;
        }
    }
    // Results are matched to files by index, so probeAll must give one result per file, in the
    // same order.
    std::vector<Measured> measured = probeAll(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        FilmEntry film;
        film.file = files[i];
        film.info = measured[i].info;
        if (!film.info)
            film.unfit = describe(measured[i].error);
        out.films.push_back(std::move(film));
    }
    return out;
}

} // namespace

// State files sit beside the journals folder, not in it: with journals in `/a/journals`,
// `list.json` becomes `/a/list.json`.
fs::path Model::stateFile(const char* name) const
{
    return store_.journals().parent_path() / name;
}

void Model::openFiles(const QList<QUrl>& files)
{
    openFilesAsync(files);
}

void Model::addFiles(const QList<QUrl>& files)
{
    if (files.isEmpty())
        return;
    // A single film under way cannot turn into a list. Its files wait in the queue until upload()
    // ends, takes them and calls addFiles again. A running list skips this branch and takes them
    // directly.
    if (run_->running() && !film_->listed()) {
        film_->queue(files);
        return;
    }
    QList<QUrl> all = files;
    // With film A open and unsent, adding B must pass on both: B alone would count as one film in
    // openFilesAsync and replace A, while [A, B] takes the list path.
    if (!run_->running() && !film_->listed() && !film_->file().isEmpty()) {
        if (run_->result())
            reset(); // the film sent is done with; the new ones make a list
        else
            all.prepend(film_->file()); // with the opened film, even one more is a list
    }
    openFilesAsync(all);
}

QCoro::Task<> Model::openFilesAsync(QList<QUrl> files)
{
    // A running list takes more films after its own; one film under way
    // does not.
    if ((run_->running() && !film_->listed()) || files.isEmpty())
        co_return;
    // A folder never counts as one film, even if it holds just one, so it always opens as a list.
    // Once a list exists, a single file is appended to it instead of being opened alone.
    const bool oneFilm = files.size() == 1 && !QFileInfo(files.front().toLocalFile()).isDir();
    if (oneFilm && !film_->listed()) {
        QCoro::Task<> opening = openAsync(files.front());
        co_await opening;
        co_return;
    }
    std::vector<fs::path> paths;
    // A list begun from one opened film keeps that film first.
    if (!film_->listed() && !film_->file().isEmpty())
        files.prepend(film_->file());
    // A film already in the list, or named twice, is listed once.
    for (const QUrl& url : files) {
        // Normalised by text only, so `/a/./x.mp4` and `/a/x.mp4` are one film, while a symbolic
        // link and its target stay two.
        const fs::path path = fs::path(url.toLocalFile().toStdString()).lexically_normal();
        if (!film_->films().contains(path) && std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    if (paths.empty())
        co_return;
    QCoro::Task<> wrapped = work([this, paths]() -> QCoro::Task<> {
        auto listing = offMain(alive_, [paths] { return listFilms(paths); });
        Listing found = co_await listing;
        // Tested again because a run may have started or ended while the films were being
        // measured. Clearing during a run would wipe the film that is being sent from the frame.
        if (!run_->running()) {
            resume_->setOpened(std::nullopt);
            clearOpened();
        }
        // The earlier check saw only the paths given. Opening `/a` together with `/a/x.mp4` yields
        // x.mp4 twice, and the list may also have changed during the measuring, so each film is
        // checked once more as it goes in.
        for (FilmEntry& film : found.films)
            if (!film_->films().contains(film.file))
                film_->films().append(std::move(film));
        film_->updateListPosition(); // films added to a running list count at once
        film_->setListNote(found.skipped > 0 ? QCoreApplication::translate("Model", "跳过了 %n 个不是影片的文件",
                                                                           nullptr, found.skipped)
                                             : QString());
    });
    co_await wrapped;
}

// Rows out of range and the film being sent are left alone; that one has to be stopped through
// cancelFilm first.
void Model::removeFilm(int row)
{
    if (row < 0 || row >= film_->films().count() || film_->films().at(row).state == FilmEntry::Running)
        return;
    film_->films().remove(row);
    QString note = film_->listNote();
    if (!film_->listed()) {
        // The last film gone: the frame is empty again, not showing the
        // film a finished list last sent.
        note.clear();
        clearOpened();
        setError({});
    }
    film_->updateListPosition();
    film_->setListNote(note);
}

// Empties the single-film side: the last result and the opened film. A caller that wants the list
// gone as well empties it itself, as reset() does.
void Model::clearOpened()
{
    run_->setResult(std::nullopt);
    film_->clear();
}

void Model::cancelFilm(int row)
{
    // After a list ends, listRow() is -1, and the first test keeps a row of -1 from matching it. A
    // film stopped here is marked Stopped by runList, which then goes on to the next waiting film
    // unless the whole run was cancelled.
    if (row >= 0 && row == film_->listRow())
        run_->stopFilm();
}

void Model::startList()
{
    if (run_->running() || !session_->api() || film_->projectId().isEmpty())
        return;
    // Set before runList is entered, because the other entry points look at running() to decide
    // whether they may open, queue or start something.
    run_->setRunning(true);
    run_->setResult(std::nullopt);
    setError({});
    run_->beginList();
    // Held for the length of the run and released at the end of runList; null when no activity_
    // was given.
    std::shared_ptr<void> activity = activity_ ? activity_() : nullptr;
    runList(session_->api(), std::move(activity));
}

// Writes down what a later start should offer again. The film being sent is included, so a program
// that ends in the middle of it still finds it. A failed or stopped film stays only if its upload
// was kept. Site and account are stored too, since offerListAsync offers the list only to the same
// pair.
void Model::saveList() const
{
    RememberedList list{session_->api() ? session_->api()->base() : std::string(),
                        session_->account(),
                        film_->projectId().toStdString(),
                        film_->picked(),
                        film_->rawOriginal(),
                        {}};
    for (const FilmEntry& f : film_->films().films())
        if (f.sendable() && (f.state == FilmEntry::Waiting || f.state == FilmEntry::Running || f.kept))
            list.films.push_back(f.file);
    if (list.films.empty())
        forgetList(stateFile("list.json"));
    else
        rememberList(stateFile("list.json"), list);
}

// Sends the waiting films one at a time. Each round copies an entry into film_, awaits runFilm,
// writes the outcome back to the row and saves the list. The list is also saved before the first
// film, so an early end loses nothing.
QCoro::Task<> Model::runList(std::shared_ptr<const ZelvoAPI> api, std::shared_ptr<void> activity)
{
    saveList();
    // The list may grow while it runs (films of the watched folder), and a
    // watched film tried again waits anew, wherever it stands.
    const auto waitingFrom = [this](int from) {
        // The first pass looks from `from` to the end, the second from the top. After row 3 of
        // five films it tries row 4, then 0 to 4, so a film set back to Waiting higher up is still
        // found.
        for (int pass = 0; pass < 2; ++pass, from = 0)
            for (int row = from; row < film_->films().count(); ++row)
                if (film_->films().at(row).state == FilmEntry::Waiting && film_->films().at(row).sendable())
                    return row;
        return -1;
    };
    for (int row = waitingFrom(0); row >= 0 && !run_->cancelled(); row = waitingFrom(row + 1)) {
        // A copy, since the list can change while the film is being sent. Its `attempts` and
        // `named` are the values from before this try, which the retry logic below counts on from.
        const FilmEntry film = film_->films().at(row);
        film_->setListRow(row);

        const MediaInfo info = *film.info;
        const QString fileName = QString::fromStdString(film.file.filename().string());
        film_->setFile(QUrl::fromLocalFile(QString::fromStdString(film.file.string())));
        film_->setInfo(info);
        film_->setName(QString::fromStdString(nameWithoutExtension(fileName.toStdString())));
        run_->restartStage();
        JobOptions options;
        // A watched film carries its own project; the others go to the project chosen for the
        // list, read anew for each film.
        options.projectId = film.projectId.empty() ? film_->projectId().toStdString() : film.projectId;
        options.name = uploadName(film_->name().toStdString());
        options.qualities = chosenQualities(availableQualities(info), film_->picked());
        options.rawOriginal = film_->rawOriginal();
        // Taken before sending, so that the record of uploaded films describes the file as it was
        // at the start. Without a stamp, runFilm neither looks the film up nor records it.
        const std::optional<FileStamp> stamp = stampOf(film.file);
        film_->films().change(row, [&](FilmEntry& f) {
            f.state = FilmEntry::Running;
            f.stamp = stamp;
        });
        emit run_->filmStarted(
            row, QCoreApplication::translate("Model", "开始上传%1：%2").arg(film_->listPosition(), fileName));

        // With no journal given, runFilm continues the stored upload for the same site, account,
        // file and project, or begins a new one.
        FilmRun run{
            .file = film.file, .info = info, .options = options, .journal = nullptr, .stamp = stamp, .notices = false};
        QCoro::Task<FilmEnd> running = runFilm(api, std::move(run));
        FilmEnd end = co_await running;
        // runFilm catches what the job throws and returns it in `failure`, so one film's failure
        // cannot break out of this loop.
        if (end.done) {
            const JobResult& done = *end.done;
            QStringList failures;
            for (const std::string& f : done.failures)
                failures << QString::fromStdString(f);
            film_->films().change(row, [&](FilmEntry& f) {
                f.state = FilmEntry::Done;
                f.address = QString::fromStdString(end.address);
                f.number = done.version.number;
                f.failures = failures;
            });
            emit run_->filmFinished(
                row,
                failures.isEmpty()
                    ? QCoreApplication::translate("Model", "%1 上传完成，V%2").arg(fileName).arg(done.version.number)
                    : QCoreApplication::translate("Model", "%1 上传完成，V%2，%3 个清晰度没做成")
                          .arg(fileName)
                          .arg(done.version.number)
                          .arg(failures.size()));
            // As `zelvo watch` says it: the film may be sent again next time.
            if (!end.unrecorded.isEmpty()) {
                film_->setListNote(QCoreApplication::translate("Model", "%1 记不下已上传（%2），下次可能再传一次")
                                       .arg(fileName, end.unrecorded));
            }
        } else {
            // A watched film that failed for a cause that may pass is tried
            // again by itself, as `zelvo watch` does; its failing is said the
            // first time and then once an hour.
            const WatchRetry& retry = watch_->retry();
            // A non-empty projectId is what marks a film of the watched folder. Films the user
            // added are not retried by themselves, nor is one that was stopped.
            const bool again =
                !end.stopped && !film.projectId.empty() && classify(end.failure, false) == FailureKind::Temporary;
            // Zero means no retry is due, and tryWatchedAgain passes over such rows.
            const int attempts = again ? film.attempts + 1 : 0;
            const auto now = std::chrono::steady_clock::now();
            // `named` moves only when a failure is announced. With nameEvery at one hour, a first
            // failure at 10:00 is said, one at 10:40 is silent, and one at 11:05 is said again.
            const bool say = attempts <= 1 || now - film.named >= retry.nameEvery;
            QString why = end.stopped ? QCoreApplication::translate("Model", "已停止") : describe(end.failure);
            if (again)
                why = end.kept ? QCoreApplication::translate("Model", "%1（已保留，稍后自动再试）").arg(why)
                               : QCoreApplication::translate("Model", "%1（稍后自动再试）").arg(why);
            else if (end.kept && !end.stopped)
                why = QCoreApplication::translate("Model", "%1（已保留，下次接着传）").arg(why);
            film_->films().change(row, [&](FilmEntry& f) {
                f.state = end.stopped ? FilmEntry::Stopped : FilmEntry::Failed;
                f.error = why;
                f.kept = end.kept;
                f.attempts = attempts;
                if (say)
                    f.named = now;
            });
            if (say)
                emit run_->filmFinished(
                    row, attempts > 1 ? QCoreApplication::translate("Model", "%1 还是没有上传（已试 %2 次）：%3")
                                            .arg(fileName)
                                            .arg(attempts)
                                            .arg(why)
                                      : QCoreApplication::translate("Model", "%1 没有上传：%2").arg(fileName, why));
            // The timer carries the path, not the row, because rows shift when films are removed.
            // With the model as its context, it does not fire once the model is gone.
            if (again)
                QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(retry.after(attempts)), this,
                                   [this, file = film.file] { tryWatchedAgain(file); });
            // The remaining films would meet the same refusal, so the whole list ends here.
            if (signedOutBy(end.failure))
                run_->cancel();
        }
        saveList();
    }
    film_->setListRow(-1);
    // A cancelled list is a cancel: nothing is offered again.
    if (run_->cancelled())
        forgetList(stateFile("list.json"));
    link_->resume();
    // Cleared before finished() is emitted, so that whoever hears the signal already sees an idle
    // model and may start something new.
    run_->setRunning(false);
    activity.reset();
    emit run_->finished();
}

QCoro::Task<> Model::offerListAsync()
{
    startWatching();
    std::optional<RememberedList> list = rememberedList(stateFile("list.json"));
    // A list belonging to another site or account is not offered, nor is one when something is
    // already running or listed.
    if (!list || !session_->api() || !session_->signedIn() || run_->running() || film_->listed() ||
        list->site != session_->api()->base() || list->account != session_->account())
        co_return;
    QList<QUrl> files;
    for (const fs::path& f : list->films)
        if (fs::exists(f))
            files << QUrl::fromLocalFile(QString::fromStdString(f.string()));
    if (files.isEmpty())
        co_return;
    // The list replaces the single film an earlier offer opened.
    resume_->setOpened(std::nullopt);
    // Emptied first, because openFilesAsync would otherwise put the opened film at the head of the
    // remembered list.
    film_->setFile(QUrl());
    film_->setInfo(std::nullopt);
    QCoro::Task<> opening = openFilesAsync(files);
    co_await opening;
    // The choices come after the opening, which may clear film_ on its way.
    film_->setProjectId(QString::fromStdString(list->projectId));
    film_->setPicked(list->picked);
    film_->setRawOriginal(list->rawOriginal);
    film_->setListNote(QCoreApplication::translate("Model", "上次的列表没传完，开始后接着传"));
}

void Model::setWatch(const QString& folder, const QString& projectId)
{
    watch_->set(folder, projectId);
    startWatching();
}

void Model::startWatching()
{
    // Called again whenever the folder or the sign-in may have changed; signed out, watching
    // stops.
    if (!session_->signedIn()) {
        watch_->stop();
        return;
    }
    // This is the same `uploaded.json` that runFilm adds finished films to.
    watch_->watch(stateFile("uploaded.json"), session_->api() ? session_->api()->base() : std::string(),
                  session_->account(), [this](fs::path file) { addWatchedAsync(std::move(file)); });
}

void Model::tryWatchedAgain(const fs::path& file)
{
    for (int row = 0; row < film_->films().count(); ++row) {
        const FilmEntry& f = film_->films().at(row);
        // By the time the timer fires the film may have been removed, or its row may no longer be
        // a failure due for a retry; then nothing happens.
        if (f.file != file || f.state != FilmEntry::Failed || f.attempts == 0)
            continue;
        // `attempts` is left as it is, so another failure counts on and not from one.
        film_->films().change(row, [](FilmEntry& e) { e.state = FilmEntry::Waiting; });
        film_->updateListPosition();
        emit film_->listChanged();
        // A running list finds the row through its second pass; only an idle model has to be
        // started.
        if (!run_->running() && session_->signedIn()) {
            if (film_->projectId().isEmpty())
                film_->setProjectId(watch_->project());
            startList();
        }
        return;
    }
}

QCoro::Task<> Model::addWatchedAsync(fs::path file)
{
    if (film_->films().contains(file))
        co_return;
    auto listing = offMain(alive_, [file] { return listFilms({file}); });
    Listing found = co_await listing;
    // Nothing comes back if the file vanished meanwhile, and the user may have added the same film
    // during the measuring.
    if (found.films.empty() || film_->films().contains(file))
        co_return;
    FilmEntry film = std::move(found.films.front());
    film.projectId = watch_->project().toStdString();
    // Sent at once when nothing else is open; a film the user opened stays,
    // as the list's first, and waits for the start button.
    bool idle = !run_->running() && (film_->listed() || film_->file().isEmpty());
    // A list of films all done lets the new one start by itself, but one sendable film still
    // waiting means the user has not pressed start, so the new film waits with it.
    for (const FilmEntry& f : film_->films().films())
        idle = idle && (f.state != FilmEntry::Waiting || !f.sendable()); // a list already sent
    // The opened film moves into the list ahead of the new one. Its entry must be built before
    // clearOpened empties film_.
    if (!film_->listed() && !film_->file().isEmpty() && film_->info() && !run_->running()) {
        FilmEntry opened;
        opened.file = film_->file().toLocalFile().toStdString();
        opened.info = film_->info();
        film_->films().append(std::move(opened));
        resume_->setOpened(std::nullopt);
        clearOpened();
    }
    film_->films().append(std::move(film));
    film_->updateListPosition();
    emit film_->listChanged();
    if (idle && session_->signedIn()) {
        // startList refuses to run without a chosen project, even though this film carries its
        // own.
        if (film_->projectId().isEmpty())
            film_->setProjectId(watch_->project());
        startList();
    }
}

} // namespace zelvo
