// The owner of the objects behind the window, one per concern — `session`
// (Session), `film` (FilmDraft: the film or list being prepared), `run`
// (UploadRun: the run under way and its progress), `resume`
// (UnfinishedUploads), `watch` (WatchedFolder), `link` (LinkSettings) and
// `holds` (NetworkHolds) — and of the operations that span them: signing in,
// opening films, one film's run, continuing or dropping a kept upload, and
// the signed-out rule. The screens take each object as a typed property;
// what is shown of an operation under way (`busy`, `error`) is the model's
// own. All state lives on the main thread; network calls, probing, the
// poster and the upload job run on threads of their own and post back.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "job/Job.h"
#include "media/MediaInfo.h"
#include "model/FilmDraft.h"
#include "model/FilmList.h"
#include "model/LinkSettings.h"
#include "model/NetworkHolds.h"
#include "model/Progress.h"
#include "model/ReportGate.h"
#include "model/Session.h"
#include "model/UnfinishedUploads.h"
#include "model/UploadRun.h"
#include "model/WatchedFolder.h"
#include "service/ZelvoAPI.h"

class QSettings;

namespace zelvo {

class Model : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The program makes the model.")

    Q_PROPERTY(zelvo::Session* session READ session CONSTANT)
    Q_PROPERTY(zelvo::FilmDraft* film READ film CONSTANT)
    Q_PROPERTY(zelvo::UploadRun* run READ run CONSTANT)
    Q_PROPERTY(zelvo::UnfinishedUploads* resume READ resume CONSTANT)
    Q_PROPERTY(zelvo::WatchedFolder* watch READ watch CONSTANT)
    Q_PROPERTY(zelvo::LinkSettings* link READ link CONSTANT)
    Q_PROPERTY(zelvo::NetworkHolds* holds READ holds CONSTANT)
    // An operation under way (signing in, opening a film), and why the last
    // one failed; empty when it did not.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    // The upload's system activity: held while the returned token lives.
    using ActivityFactory = std::function<std::shared_ptr<void>()>;

    // Reads "server" and "email" from `settings` (not owned), or from the
    // native settings of Zelvo/ZelvoUploader when none is given.
    explicit Model(QSettings* settings = nullptr, QObject* parent = nullptr);
    ~Model() override;

    // The instance of this process, created on first use; never destroyed,
    // nor taken over by a QML engine it is handed to.
    static Model* shared();

    // --- The objects, and what the model shows itself -------------------------
    Session* session() const { return session_; }
    FilmDraft* film() const { return film_; }
    UploadRun* run() const { return run_; }
    UnfinishedUploads* resume() const { return resume_; }
    WatchedFolder* watch() const { return watch_; }
    LinkSettings* link() const { return link_; }
    NetworkHolds* holds() const { return holds_; }
    bool busy() const { return busy_; }
    QString error() const { return error_; }

    // --- A list of films (ModelList.cpp) -------------------------------------
    // Several files or folders: a list of their films (added to a list
    // already there); one film alone opens as `open` does.
    Q_INVOKABLE virtual void openFiles(const QList<QUrl>& files);
    // Films handed over from elsewhere (another launch, the desktop): they
    // join the list on the screen, or the film opened and not yet sent as
    // a list with it; while a single film uploads they wait and open as a
    // list once it has ended.
    Q_INVOKABLE virtual void addFiles(const QList<QUrl>& files);
    Q_INVOKABLE virtual void removeFilm(int row);
    // Stops the film in `row` if it is the one under way (a question
    // answered late must not stop the next film); the list goes on.
    Q_INVOKABLE virtual void cancelFilm(int row);
    // Films finished in `folder` join the list and go up to `projectId`
    // while the window is open; an empty folder turns this off.
    Q_INVOKABLE virtual void setWatch(const QString& folder, const QString& projectId);
    QCoro::Task<> openFilesAsync(QList<QUrl> files);
    // The list an earlier run left unfinished, opened again; after sign-in.
    QCoro::Task<> offerListAsync();
    // Adds a finished film of the watched folder and starts the list.
    QCoro::Task<> addWatchedAsync(std::filesystem::path file);
    // A watched film that failed for a cause that may pass waits to be sent again.
    void tryWatchedAgain(const std::filesystem::path& file);

    // --- Operations for the screens (each returns at once) ------------------
    // Virtual, these and the list's above, so that the screens' tests can
    // hand them a model that only records which were called.
    Q_INVOKABLE virtual void connectToSite();
    Q_INVOKABLE virtual void login(const QString& password);
    Q_INVOKABLE virtual void logout();
    Q_INVOKABLE virtual void newProject(const QString& title);
    Q_INVOKABLE virtual void open(const QUrl& file);
    Q_INVOKABLE virtual void start();
    Q_INVOKABLE virtual void cancel();
    Q_INVOKABLE virtual void reset();
    // Drops the unfinished upload opened now, or the one with this id: abort
    // sent, journal and files removed.
    Q_INVOKABLE virtual void dropUnfinished(const QString& id = QString());
    // Opens the unfinished upload with this id as it was.
    Q_INVOKABLE virtual void resumeUnfinished(const QString& id);
    // The answers to `mismatch`: go on with the earlier choices, drop the
    // earlier upload and start with the new ones, or neither for now.
    Q_INVOKABLE virtual void continueAsItWas();
    Q_INVOKABLE virtual void startOver();
    Q_INVOKABLE virtual void keepChoosing();
    // Adds a rendition to `picked` or removes it.
    Q_INVOKABLE virtual void pick(int shortSide, bool on) { film_->pick(shortSide, on); }

    // --- The same operations, awaitable --------------------------------------
    QCoro::Task<> connectAsync();
    QCoro::Task<> loginAsync(QString password);
    QCoro::Task<> logoutAsync();
    QCoro::Task<> newProjectAsync(QString title);
    QCoro::Task<> openAsync(QUrl file);
    // Opens the upload that an earlier run left unfinished for this site and
    // account, as it was (film, project, name, qualities); done after every
    // sign-in.
    QCoro::Task<> offerUnfinishedAsync();
    QCoro::Task<> dropUnfinishedAsync(QString id = QString());
    QCoro::Task<> resumeUnfinishedAsync(QString id);
    QCoro::Task<> startOverAsync();

    // --- Set-up for tests and the shell ---------------------------------------
    // The upload job itself: `runJob` unless a test puts a scripted one in.
    using JobRunner = std::function<JobResult(const ZelvoAPI&, Journal&, const JournalStore&, const MediaInfo&,
                                              const JobEventFn&, std::stop_token, const JobHooks&)>;
    // Either way its transcodes wait while the battery holds them.
    void setJobRunner(JobRunner run) { runJob_ = heldRunner(std::move(run)); }
    // Client settings for every client that `connect` creates; they send
    // through `link` unless they name a link of their own.
    void setApiOptions(ZelvoAPI::Options options)
    {
        apiOptions_ = std::move(options);
        if (!apiOptions_.link)
            apiOptions_.link = link_->control();
    }
    void setClock(ReportGate::Now now) { run_->setClock(std::move(now)); }
    void setActivityFactory(ActivityFactory factory) { activity_ = std::move(factory); }
    void setJournalStore(JournalStore store) { store_ = std::move(store); }
    // How long a film in the watched folder stays unchanged before it is
    // taken; for a watch begun after this call.
    void setWatchSettle(std::chrono::steady_clock::duration settle) { watch_->setSettle(settle); }
    void setWatchRetry(std::chrono::steady_clock::duration first) { watch_->setRetry(first); }

signals:
    void busyChanged();
    void errorChanged();

private:
    using Op = std::function<QCoro::Task<>()>;
    QCoro::Task<> work(Op op);
    QCoro::Task<> load(std::shared_ptr<const ZelvoAPI> api);
    QCoro::Task<> upload(std::shared_ptr<const ZelvoAPI> api, std::shared_ptr<Journal> journal, MediaInfo info,
                         std::shared_ptr<void> activity);
    // One film's run, as the single film and each film of a list make it;
    // what differs between them is said here.
    struct FilmRun {
        std::filesystem::path file;
        MediaInfo info;
        JobOptions options;
        // The single film's journal, chosen before the start; none for a film
        // of a list, whose own unfinished upload is found under the lock.
        std::shared_ptr<Journal> journal;
        // When set, the film is remembered as made with this stamp, and a run
        // that waited for the lock finds what the other program made.
        std::optional<FileStamp> stamp;
        // The job's notices and the lock's wait told in `unfinished`.
        bool notices = false;
    };
    struct FilmEnd {
        std::optional<JobResult> done;
        std::string address; // the version's page, when done
        std::exception_ptr failure;
        bool kept = false;    // kept for later to continue
        bool stopped = false; // cancelled: no message
        // Why the uploaded-films record could not be written; empty when it was.
        QString unrecorded;
    };
    QCoro::Task<FilmEnd> runFilm(std::shared_ptr<const ZelvoAPI> api, FilmRun run);
    std::shared_ptr<Journal> journalForStart(const JobOptions& options);
    QCoro::Task<> openAsItWas(Journal journal);
    // The one rule for a session the site says is gone (401), wherever it
    // shows: the user is asked to sign in again and the account stays, so
    // that what was kept of it is offered after. True when it applied.
    bool signedOutBy(const std::exception_ptr& failure);

    // Stores `value` and emits each of `changed`, in order, unless `field`
    // already equals it.
    template <class T, class U, class... Signals>
    void assign(T& field, U&& value, Signals... changed)
    {
        if (field == value)
            return;
        field = std::forward<U>(value);
        ((this->*changed)(), ...);
    }

    void setBusy(bool on);
    void setError(const QString& error);
    QCoro::Task<> runList(std::shared_ptr<const ZelvoAPI> api, std::shared_ptr<void> activity);
    void startList();
    void clearOpened();
    void saveList() const;
    std::filesystem::path stateFile(const char* name) const;
    void startWatching();
    // After sign-in: the upload offered goes on, paused, when the last run
    // was quit while paused.
    void offerPaused();
    JobRunner heldRunner(JobRunner run) const;

    QSettings* settings_;
    std::unique_ptr<QSettings> ownSettings_;
    // Work posted back to the main thread is dropped once this is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    ZelvoAPI::Options apiOptions_;
    ActivityFactory activity_;
    JobRunner runJob_;
    Session* session_;          // a child
    UploadRun* run_;            // a child
    UnfinishedUploads* resume_; // a child
    FilmDraft* film_;           // a child
    bool busy_ = false;
    QString error_;
    JournalStore store_;
    WatchedFolder* watch_; // a child
    LinkSettings* link_;   // a child
    NetworkHolds* holds_;  // a child
};

} // namespace zelvo
