// The owner of the objects behind the window, one per concern — `session`
// (Session), `film` (FilmDraft: the film or list being prepared), `run`
// (UploadRun: the run under way and its progress), `resume`
// (UnfinishedUploads) and `watch` (WatchedFolder) — and of the operations
// that span them: signing in, opening films, one film's run, continuing or
// dropping a kept upload, and the signed-out rule. All state lives on the
// main thread; network calls, probing, the poster and the upload job run on
// threads of their own and post back.
//
// Until the screens take the objects as typed properties, the window reaches
// everything here as one `m`: the objects' properties are forwarded, with
// the same names as theirs (and `unfinished`, `unfinishedUploads` for the
// kept uploads' `line` and `uploads`). Their values are described with them.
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

    // The session with the site; the properties below up to `busy` are its own.
    Q_PROPERTY(zelvo::Session* session READ session CONSTANT)
    Q_PROPERTY(QString server READ server WRITE setServer NOTIFY serverChanged)
    Q_PROPERTY(QVariant api READ apiValue NOTIFY apiChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(QVariant user READ userValue NOTIFY userChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QVariantList projects READ projectsValue NOTIFY projectsChanged)
    // The film or list being prepared; the properties below up to
    // `rawOriginal`, `offered` and those of the list are its own.
    Q_PROPERTY(zelvo::FilmDraft* film READ film CONSTANT)
    Q_PROPERTY(QString projectId READ projectId WRITE setProjectId NOTIFY projectIdChanged)
    Q_PROPERTY(QUrl file READ file NOTIFY fileChanged)
    Q_PROPERTY(QVariant info READ infoValue NOTIFY infoChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QImage thumb READ thumb NOTIFY thumbChanged)
    Q_PROPERTY(QUrl thumbUrl READ thumbUrl NOTIFY thumbChanged)
    Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)
    Q_PROPERTY(QVariantList picked READ pickedValue WRITE setPickedValue NOTIFY pickedChanged)
    Q_PROPERTY(bool rawOriginal READ rawOriginal WRITE setRawOriginal NOTIFY rawOriginalChanged)
    // The run under way; the properties below up to `result`, and the
    // figures, are its own.
    Q_PROPERTY(zelvo::UploadRun* run READ run CONSTANT)
    Q_PROPERTY(bool overlap READ overlap WRITE setOverlap NOTIFY overlapChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString stageAction READ stageAction NOTIFY stageChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY fractionChanged)
    Q_PROPERTY(QVariant result READ resultValue NOTIFY resultChanged)
    // The unfinished uploads; the properties below up to `mismatch` are its own.
    Q_PROPERTY(zelvo::UnfinishedUploads* resume READ resume CONSTANT)
    // One line about the upload an earlier run left unfinished; empty when none.
    Q_PROPERTY(QString unfinished READ unfinished NOTIFY unfinishedChanged)
    Q_PROPERTY(QVariantList unfinishedUploads READ unfinishedUploads NOTIFY unfinishedChanged)
    // Set by `start` when the film has an unfinished upload to this project
    // that was made with other choices: one line per difference. The window
    // asks then: `continueAsItWas` or `startOver` (or `keepChoosing`).
    Q_PROPERTY(QString mismatch READ mismatch NOTIFY mismatchChanged)

    Q_PROPERTY(QStringList steps READ steps NOTIFY figuresChanged)
    Q_PROPERTY(int current READ current NOTIFY figuresChanged)
    Q_PROPERTY(double overall READ overall NOTIFY figuresChanged)
    Q_PROPERTY(double overallSent READ overallSent NOTIFY figuresChanged)
    Q_PROPERTY(int ahead READ ahead NOTIFY figuresChanged)
    Q_PROPERTY(QString aheadStage READ aheadStage NOTIFY figuresChanged)
    Q_PROPERTY(QString aheadAction READ aheadAction NOTIFY figuresChanged)
    Q_PROPERTY(double aheadFraction READ aheadFraction NOTIFY figuresChanged)
    Q_PROPERTY(QUrl studioURL READ studioURL NOTIFY serverChanged)
    Q_PROPERTY(QVariantList offered READ offered NOTIFY infoChanged)
    Q_PROPERTY(QVariantMap transfer READ transferValue NOTIFY transferChanged)
    Q_PROPERTY(QString defaultSite READ defaultSite CONSTANT)
    Q_PROPERTY(QString defaultHost READ defaultHost CONSTANT)
    // A list of films: the films, a note on what was skipped, and while it
    // runs "第 2 部，共 5 部"; the watched folder and its project.
    Q_PROPERTY(QObject* films READ filmsObject CONSTANT)
    Q_PROPERTY(bool listed READ listed NOTIFY listChanged)
    Q_PROPERTY(QString listNote READ listNote NOTIFY listChanged)
    Q_PROPERTY(QString listPosition READ listPosition NOTIFY listChanged)
    // The row of the film under way; -1 when none.
    Q_PROPERTY(int listRow READ listRow NOTIFY listChanged)
    Q_PROPERTY(zelvo::WatchedFolder* watch READ watch CONSTANT)
    Q_PROPERTY(QString watchFolder READ watchFolder NOTIFY watchChanged)
    Q_PROPERTY(QString watchProject READ watchProject NOTIFY watchChanged)
    // The speed limit, the connections and pause of every upload it runs.
    Q_PROPERTY(zelvo::LinkSettings* link READ link CONSTANT)
    // What the metered connection and the battery hold back.
    Q_PROPERTY(zelvo::NetworkHolds* holds READ holds CONSTANT)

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

    // The address a fresh installation talks to (a build setting).
    static QString defaultSite() { return Session::defaultSite(); }
    static QString defaultHost() { return Session::defaultHost(); }

    // --- Properties --------------------------------------------------------
    Session* session() const { return session_; }
    QString server() const { return session_->server(); }
    void setServer(const QString& server) { session_->setServer(server); }
    std::shared_ptr<const ZelvoAPI> api() const { return session_->api(); }
    QVariant apiValue() const { return session_->apiValue(); }
    bool signedIn() const { return session_->signedIn(); }
    const std::optional<Account>& user() const { return session_->user(); }
    QVariant userValue() const { return session_->userValue(); }
    QString email() const { return session_->email(); }
    void setEmail(const QString& email) { session_->setEmail(email); }
    bool busy() const { return busy_; }
    QString error() const { return error_; }
    const std::vector<Project>& projects() const { return session_->projects(); }
    QVariantList projectsValue() const { return session_->projectsValue(); }
    FilmDraft* film() const { return film_; }
    QString projectId() const { return film_->projectId(); }
    void setProjectId(const QString& id) { film_->setProjectId(id); }
    QUrl file() const { return film_->file(); }
    const std::optional<MediaInfo>& info() const { return film_->info(); }
    QVariant infoValue() const { return film_->infoValue(); }
    QString name() const { return film_->name(); }
    void setName(const QString& name) { film_->setName(name); }
    QImage thumb() const { return film_->thumb(); }
    QUrl thumbUrl() const { return film_->thumbUrl(); }
    bool checked() const { return session_->checked(); }
    const std::set<int>& picked() const { return film_->picked(); }
    void setPicked(std::set<int> picked) { film_->setPicked(std::move(picked)); }
    QVariantList pickedValue() const { return film_->pickedValue(); }
    void setPickedValue(const QVariantList& picked) { film_->setPickedValue(picked); }
    bool rawOriginal() const { return film_->rawOriginal(); }
    void setRawOriginal(bool on) { film_->setRawOriginal(on); }
    UploadRun* run() const { return run_; }
    bool overlap() const { return run_->overlap(); }
    void setOverlap(bool on) { run_->setOverlap(on); }
    int ahead() const { return run_->ahead(); }
    QString aheadStage() const { return run_->aheadStage(); }
    QString aheadAction() const { return run_->aheadAction(); }
    double aheadFraction() const { return run_->aheadFraction(); }
    bool running() const { return run_->running(); }
    QString stage() const { return run_->stage(); }
    QString stageAction() const { return run_->stageAction(); }
    double fraction() const { return run_->fraction(); }
    using Result = UploadRun::Result;
    const std::optional<Result>& result() const { return run_->result(); }
    QVariant resultValue() const { return run_->resultValue(); }
    UnfinishedUploads* resume() const { return resume_; }
    QString unfinished() const { return resume_->line(); }
    const std::optional<Journal>& resumable() const { return resume_->opened(); }
    QVariantList unfinishedUploads() const { return resume_->uploads(); }
    QString mismatch() const { return resume_->mismatch(); }

    // --- Derived figures ---------------------------------------------------
    QStringList steps() const { return run_->steps(); }
    int current() const { return run_->current(); }
    double overall() const { return run_->overall(); }
    double overallSent() const { return run_->overallSent(); }
    QUrl studioURL() const { return session_->studioURL(); }
    QVariantList offered() const { return film_->offered(); }
    QVariantMap transferValue() const { return run_->transferValue(); }

    // --- A list of films (ModelList.cpp) -------------------------------------
    FilmList& films() { return film_->films(); }
    QObject* filmsObject() { return film_->filmsObject(); }
    bool listed() const { return film_->listed(); }
    QString listNote() const { return film_->listNote(); }
    QString listPosition() const { return film_->listPosition(); }
    int listRow() const { return film_->listRow(); }
    WatchedFolder* watch() const { return watch_; }
    QString watchFolder() const { return watch_->folder(); }
    QString watchProject() const { return watch_->project(); }
    LinkSettings* link() const { return link_; }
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

    // --- Metered connection and battery (NetworkHolds) -----------------------
    NetworkHolds* holds() const { return holds_; }
    bool notOnMetered() const { return holds_->notOnMetered(); }
    void setNotOnMetered(bool on) { holds_->setNotOnMetered(on); }
    bool notOnBattery() const { return holds_->notOnBattery(); }
    void setNotOnBattery(bool on) { holds_->setNotOnBattery(on); }
    QString heldLine() const { return holds_->heldLine(); }
    bool uploadsHeld() const { return holds_->uploadsHeld(); }
    void sendAnyway() { holds_->sendAnyway(); }
    void watchNetworkAndPower() { holds_->watch(); }
    void applyNetworkAndPower(NetworkAndPower state) { holds_->apply(state); }

    // --- Operations for the screens (each returns at once) ------------------
    // Virtual, so that the screens' tests can hand them a model that only
    // records which were called.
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
    void serverChanged();
    void apiChanged();
    void signedInChanged();
    void userChanged();
    void emailChanged();
    void busyChanged();
    void errorChanged();
    void projectsChanged();
    void projectIdChanged();
    void fileChanged();
    void infoChanged();
    void nameChanged();
    void thumbChanged();
    void checkedChanged();
    void pickedChanged();
    void rawOriginalChanged();
    void overlapChanged();
    void runningChanged();
    void stageChanged();
    void fractionChanged();
    void resultChanged();
    void unfinishedChanged();
    void mismatchChanged();
    void figuresChanged();
    void transferChanged();
    // The upload task has ended, whatever the outcome.
    void uploadFinished();
    void listChanged();
    void watchChanged();
    // One film of a list has begun or ended; `text` says which and how, for
    // announcements.
    void filmStarted(int row, const QString& text);
    void filmFinished(int row, const QString& text);
    // Uploads or transcodes have paused or gone on by themselves: one
    // sentence, for announcements.
    void holdsSaid(const QString& text);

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
    std::string account() const { return session_->account(); }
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
    void setFile(const QUrl& file) { film_->setFile(file); }
    void setInfo(std::optional<MediaInfo> info) { film_->setInfo(std::move(info)); }
    void setThumb(const QImage& image, const QByteArray& jpeg) { film_->setThumb(image, jpeg); }
    void setResult(std::optional<Result> result) { run_->setResult(std::move(result)); }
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
