// The model's list of films: several films or folders opened at once, sent
// one after another (a failed film does not stop the rest), remembered while
// under way, and the watched folder whose finished films join the list.
#include "Model.h"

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

bool sendable(const FilmEntry& f)
{
    return f.info && f.unfit.isEmpty();
}

} // namespace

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
    if (running_ && !listed()) {
        queued_ += files;
        return;
    }
    QList<QUrl> all = files;
    if (!running_ && !listed() && !file_.isEmpty()) {
        if (result_)
            reset(); // the film sent is done with; the new ones make a list
        else
            all.prepend(file_); // with the opened film, even one more is a list
    }
    openFilesAsync(all);
}

QCoro::Task<> Model::openFilesAsync(QList<QUrl> files)
{
    // A running list takes more films after its own; one film under way
    // does not.
    if ((running_ && !listed()) || files.isEmpty())
        co_return;
    const bool oneFilm = files.size() == 1 && !QFileInfo(files.front().toLocalFile()).isDir();
    if (oneFilm && !listed()) {
        QCoro::Task<> opening = openAsync(files.front());
        co_await opening;
        co_return;
    }
    std::vector<fs::path> paths;
    // A list begun from one opened film keeps that film first.
    if (!listed() && !file_.isEmpty())
        files.prepend(file_);
    // A film already in the list, or named twice, is listed once.
    for (const QUrl& url : files) {
        const fs::path path = fs::path(url.toLocalFile().toStdString()).lexically_normal();
        if (!films_.contains(path) && std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    if (paths.empty())
        co_return;
    QCoro::Task<> wrapped = work([this, paths]() -> QCoro::Task<> {
        auto listing = offMain(alive_, [paths] { return listFilms(paths); });
        Listing found = co_await listing;
        if (!running_) {
            setResumable(std::nullopt);
            clearOpened();
        }
        for (FilmEntry& film : found.films)
            if (!films_.contains(film.file))
                films_.append(std::move(film));
        listNote_ = found.skipped > 0 ? QStringLiteral("跳过了 %1 个不是影片的文件").arg(found.skipped) : QString();
        updateListPosition(); // films added to a running list count at once
        emit listChanged();
    });
    co_await wrapped;
}

void Model::removeFilm(int row)
{
    if (row < 0 || row >= films_.count() || films_.at(row).state == FilmEntry::Running)
        return;
    films_.remove(row);
    if (!listed()) {
        // The last film gone: the frame is empty again, not showing the
        // film a finished list last sent.
        listNote_.clear();
        clearOpened();
        setError({});
    }
    updateListPosition();
    emit listChanged();
}

void Model::clearOpened()
{
    setResult(std::nullopt);
    setInfo(std::nullopt);
    setFile(QUrl());
    setThumb(QImage(), {});
}

void Model::cancelFilm(int row)
{
    if (task_ && row >= 0 && row == listRow_)
        task_->request_stop();
}

// "第 2 部，共 5 部" for the film under way; films that join meanwhile count.
void Model::updateListPosition()
{
    if (listRow_ < 0) {
        listPosition_.clear();
        return;
    }
    int total = 0, at = 0;
    for (int r = 0; r < films_.count(); ++r)
        if (sendable(films_.at(r))) {
            ++total;
            at += r <= listRow_ ? 1 : 0;
        }
    listPosition_ = QStringLiteral("第 %1 部，共 %2 部").arg(at).arg(total);
}

void Model::startList()
{
    if (running_ || !session_->api() || projectId_.isEmpty())
        return;
    setRunning(true);
    setResult(std::nullopt);
    setError({});
    stopList_ = false;
    std::shared_ptr<void> activity = activity_ ? activity_() : nullptr;
    runList(session_->api(), std::move(activity));
}

void Model::saveList() const
{
    RememberedList list{session_->api() ? session_->api()->base() : std::string(),
                        account(),
                        projectId_.toStdString(),
                        picked_,
                        rawOriginal_,
                        {}};
    for (const FilmEntry& f : films_.films())
        if (sendable(f) && (f.state == FilmEntry::Waiting || f.state == FilmEntry::Running || f.kept))
            list.films.push_back(f.file);
    if (list.films.empty())
        forgetList(stateFile("list.json"));
    else
        rememberList(stateFile("list.json"), list);
}

QCoro::Task<> Model::runList(std::shared_ptr<const ZelvoAPI> api, std::shared_ptr<void> activity)
{
    saveList();
    // The list may grow while it runs (films of the watched folder), and a
    // watched film tried again waits anew, wherever it stands.
    const auto waitingFrom = [this](int from) {
        for (int pass = 0; pass < 2; ++pass, from = 0)
            for (int row = from; row < films_.count(); ++row)
                if (films_.at(row).state == FilmEntry::Waiting && sendable(films_.at(row)))
                    return row;
        return -1;
    };
    for (int row = waitingFrom(0); row >= 0 && !stopList_; row = waitingFrom(row + 1)) {
        const FilmEntry film = films_.at(row);
        listRow_ = row;
        updateListPosition();
        emit listChanged();

        const MediaInfo info = *film.info;
        const QString fileName = QString::fromStdString(film.file.filename().string());
        setFile(QUrl::fromLocalFile(QString::fromStdString(film.file.string())));
        setInfo(info);
        setName(QString::fromStdString(nameWithoutExtension(fileName.toStdString())));
        setStage(Stage{});
        setFraction(0);
        JobOptions options;
        options.projectId = film.projectId.empty() ? projectId_.toStdString() : film.projectId;
        options.name = uploadName(name_.toStdString());
        options.qualities = chosenQualities(availableQualities(info), picked_);
        options.rawOriginal = rawOriginal_;
        const std::optional<FileStamp> stamp = stampOf(film.file);
        films_.change(row, [&](FilmEntry& f) {
            f.state = FilmEntry::Running;
            f.stamp = stamp;
        });
        emit filmStarted(row, QStringLiteral("开始上传%1：%2").arg(listPosition_, fileName));

        FilmRun run{
            .file = film.file, .info = info, .options = options, .journal = nullptr, .stamp = stamp, .notices = false};
        QCoro::Task<FilmEnd> running = runFilm(api, std::move(run));
        FilmEnd end = co_await running;
        if (end.done) {
            const JobResult& done = *end.done;
            QStringList failures;
            for (const std::string& f : done.failures)
                failures << QString::fromStdString(f);
            films_.change(row, [&](FilmEntry& f) {
                f.state = FilmEntry::Done;
                f.address = QString::fromStdString(end.address);
                f.number = done.version.number;
                f.failures = failures;
            });
            emit filmFinished(row, failures.isEmpty()
                                       ? QStringLiteral("%1 上传完成，V%2").arg(fileName).arg(done.version.number)
                                       : QStringLiteral("%1 上传完成，V%2，%3 个清晰度没做成")
                                             .arg(fileName)
                                             .arg(done.version.number)
                                             .arg(failures.size()));
            // As `zelvo watch` says it: the film may be sent again next time.
            if (!end.unrecorded.isEmpty()) {
                listNote_ = QStringLiteral("%1 记不下已上传（%2），下次可能再传一次").arg(fileName, end.unrecorded);
                emit listChanged();
            }
        } else {
            // A watched film that failed for a cause that may pass is tried
            // again by itself, as `zelvo watch` does; its failing is said the
            // first time and then once an hour.
            const WatchRetry& retry = watch_->retry();
            const bool again =
                !end.stopped && !film.projectId.empty() && classify(end.failure, false) == FailureKind::Temporary;
            const int attempts = again ? film.attempts + 1 : 0;
            const auto now = std::chrono::steady_clock::now();
            const bool say = attempts <= 1 || now - film.named >= retry.nameEvery;
            QString why = end.stopped ? QStringLiteral("已停止") : describe(end.failure);
            if (again)
                why += end.kept ? QStringLiteral("（已保留，稍后自动再试）") : QStringLiteral("（稍后自动再试）");
            else if (end.kept && !end.stopped)
                why += QStringLiteral("（已保留，下次接着传）");
            films_.change(row, [&](FilmEntry& f) {
                f.state = end.stopped ? FilmEntry::Stopped : FilmEntry::Failed;
                f.error = why;
                f.kept = end.kept;
                f.attempts = attempts;
                if (say)
                    f.named = now;
            });
            if (say)
                emit filmFinished(
                    row, attempts > 1
                             ? QStringLiteral("%1 还是没有上传（已试 %2 次）：%3").arg(fileName).arg(attempts).arg(why)
                             : QStringLiteral("%1 没有上传：%2").arg(fileName, why));
            if (again)
                QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(retry.after(attempts)), this,
                                   [this, file = film.file] { tryWatchedAgain(file); });
            if (signedOutBy(end.failure))
                stopList_ = true;
        }
        saveList();
    }
    listRow_ = -1;
    updateListPosition();
    emit listChanged();
    // A cancelled list is a cancel: nothing is offered again.
    if (stopList_)
        forgetList(stateFile("list.json"));
    setRunning(false);
    activity.reset();
    emit uploadFinished();
}

QCoro::Task<> Model::offerListAsync()
{
    startWatching();
    std::optional<RememberedList> list = rememberedList(stateFile("list.json"));
    if (!list || !session_->api() || !session_->signedIn() || running_ || listed() ||
        list->site != session_->api()->base() || list->account != account())
        co_return;
    QList<QUrl> files;
    for (const fs::path& f : list->films)
        if (fs::exists(f))
            files << QUrl::fromLocalFile(QString::fromStdString(f.string()));
    if (files.isEmpty())
        co_return;
    // The list replaces the single film an earlier offer opened.
    setResumable(std::nullopt);
    setFile(QUrl());
    setInfo(std::nullopt);
    QCoro::Task<> opening = openFilesAsync(files);
    co_await opening;
    setProjectId(QString::fromStdString(list->projectId));
    setPicked(list->picked);
    setRawOriginal(list->rawOriginal);
    listNote_ = QStringLiteral("上次的列表没传完，开始后接着传");
    emit listChanged();
}

void Model::setWatch(const QString& folder, const QString& projectId)
{
    watch_->set(folder, projectId);
    startWatching();
}

void Model::startWatching()
{
    if (!session_->signedIn()) {
        watch_->stop();
        return;
    }
    watch_->watch(stateFile("uploaded.json"), session_->api() ? session_->api()->base() : std::string(), account(),
                  [this](fs::path file) { addWatchedAsync(std::move(file)); });
}

void Model::tryWatchedAgain(const fs::path& file)
{
    for (int row = 0; row < films_.count(); ++row) {
        const FilmEntry& f = films_.at(row);
        if (f.file != file || f.state != FilmEntry::Failed || f.attempts == 0)
            continue;
        films_.change(row, [](FilmEntry& e) { e.state = FilmEntry::Waiting; });
        updateListPosition();
        emit listChanged();
        if (!running_ && session_->signedIn()) {
            if (projectId_.isEmpty())
                setProjectId(watchProject());
            startList();
        }
        return;
    }
}

QCoro::Task<> Model::addWatchedAsync(fs::path file)
{
    if (films_.contains(file))
        co_return;
    auto listing = offMain(alive_, [file] { return listFilms({file}); });
    Listing found = co_await listing;
    if (found.films.empty() || films_.contains(file))
        co_return;
    FilmEntry film = std::move(found.films.front());
    film.projectId = watchProject().toStdString();
    // Sent at once when nothing else is open; a film the user opened stays,
    // as the list's first, and waits for the start button.
    bool idle = !running_ && (listed() || file_.isEmpty());
    for (const FilmEntry& f : films_.films())
        idle = idle && (f.state != FilmEntry::Waiting || !sendable(f)); // a list already sent
    if (!listed() && !file_.isEmpty() && info_ && !running_) {
        FilmEntry opened;
        opened.file = file_.toLocalFile().toStdString();
        opened.info = info_;
        films_.append(std::move(opened));
        setResumable(std::nullopt);
        clearOpened();
    }
    films_.append(std::move(film));
    updateListPosition();
    emit listChanged();
    if (idle && session_->signedIn()) {
        if (projectId_.isEmpty())
            setProjectId(watchProject());
        startList();
    }
}

} // namespace zelvo
