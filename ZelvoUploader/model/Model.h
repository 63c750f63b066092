// The one observable object behind the window: the site address, the signed-in
// account, the creator's projects, the opened movie file with its upload
// options, the running upload and its outcome, and every operation the screens
// trigger. All state lives on the main thread; network calls, probing, the
// poster and the upload job run on threads of their own and post back.
//
// For QML the values are plain Qt types:
//   api       null, or {base, host} of the accepted site address
//   user      null, or {id, email, name, creator (text or null), isCreator}
//   projects  [{id, title, fps}]
//   file      a file URL; empty when none is opened
//   info      null, or {duration, width, height, fps, codec, bitrate, canRemux, shortSide}
//   thumb     the poster as a QImage (null when none); QML shows `thumbUrl`,
//             the same JPEG as a data: URL (empty when none)
//   picked    [short side, …]
//   result    null, or {version: {id, number}, failures: [text], projectId,
//             address} (address: the version's page on the site)
//   steps     the step names in upload order: "原画", then "1080p", …
//   ahead     index of a second running step (the next rendition made
//             while a file uploads), -1 when none; `aheadStage` and
//             `aheadFraction` are its stage text and fraction
//   stage     the running stage in words ("转码 720p"); `stageAction` and
//             `aheadAction` what a stage does ("转码"), for its step's note
//   offered   the renditions the opened file allows, in display order
//   unfinishedUploads  [{id, file, fileName, projectId, project, name, onSite,
//             opened}] every unfinished upload of the signed-in account on
//             this site, newest first; `opened` marks the one opened now
//   fraction  the stage's share done; while a file is sent, no more than the
//             site has acknowledged (bytes merely sent do not count)
//   overallSent  as `overall`, counting the bytes sent but not yet
//             acknowledged: the lighter band ahead of the bar
//   films     the list of films when several were chosen or a folder (a
//             FilmList); empty for one film, which works as before
//   transfer  {sending, sent, total, speed, left, jobLeft} of the running
//             upload: bytes of the file being sent, bytes per second, seconds
//             left for that file and for the whole job; -1 where not known yet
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

#include <qcoro/qcorotask.h>

#include "job/HoldGate.h"
#include "job/Job.h"
#include "job/NetworkAndPower.h"
#include "job/NetworkPowerRules.h"
#include "media/MediaInfo.h"
#include "model/FilmList.h"
#include "model/Progress.h"
#include "model/ReportGate.h"
#include "model/Session.h"
#include "model/Transfer.h"
#include "model/WatchedFolder.h"
#include "service/ZelvoAPI.h"

class QSettings;

namespace zelvo {

class Model : public QObject {
    Q_OBJECT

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
    Q_PROPERTY(QString projectId READ projectId WRITE setProjectId NOTIFY projectIdChanged)
    Q_PROPERTY(QUrl file READ file NOTIFY fileChanged)
    Q_PROPERTY(QVariant info READ infoValue NOTIFY infoChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QImage thumb READ thumb NOTIFY thumbChanged)
    Q_PROPERTY(QUrl thumbUrl READ thumbUrl NOTIFY thumbChanged)
    Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)
    Q_PROPERTY(QVariantList picked READ pickedValue WRITE setPickedValue NOTIFY pickedChanged)
    Q_PROPERTY(bool rawOriginal READ rawOriginal WRITE setRawOriginal NOTIFY rawOriginalChanged)
    // "边上传边转码": the next rendition is made while a file uploads. Remembered.
    Q_PROPERTY(bool overlap READ overlap WRITE setOverlap NOTIFY overlapChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString stageAction READ stageAction NOTIFY stageChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY fractionChanged)
    Q_PROPERTY(QVariant result READ resultValue NOTIFY resultChanged)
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
    // "按流量计费的网络上暂停上传" (on unless turned off) and "使用电池时暂停转码"
    // (off unless turned on), remembered; what they hold back now, in one
    // line (`heldLine`, empty when nothing), and whether uploads wait.
    Q_PROPERTY(bool notOnMetered READ notOnMetered WRITE setNotOnMetered NOTIFY holdsChanged)
    Q_PROPERTY(bool notOnBattery READ notOnBattery WRITE setNotOnBattery NOTIFY holdsChanged)
    Q_PROPERTY(QString heldLine READ heldLine NOTIFY holdsChanged)
    Q_PROPERTY(bool uploadsHeld READ uploadsHeld NOTIFY holdsChanged)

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
    QString projectId() const { return projectId_; }
    void setProjectId(const QString& id);
    QUrl file() const { return file_; }
    const std::optional<MediaInfo>& info() const { return info_; }
    QVariant infoValue() const;
    QString name() const { return name_; }
    void setName(const QString& name);
    QImage thumb() const { return thumb_; }
    QUrl thumbUrl() const;
    bool checked() const { return session_->checked(); }
    const std::set<int>& picked() const { return picked_; }
    void setPicked(std::set<int> picked);
    QVariantList pickedValue() const;
    void setPickedValue(const QVariantList& picked);
    bool rawOriginal() const { return rawOriginal_; }
    bool overlap() const { return overlap_; }
    void setOverlap(bool on);
    int ahead() const;
    QString aheadStage() const;
    QString aheadAction() const;
    double aheadFraction() const { return aheadFraction_; }
    void setRawOriginal(bool on);
    bool running() const { return running_; }
    QString stage() const { return stage_; }
    QString stageAction() const;
    double fraction() const;
    struct Result {
        VersionInfo version;
        std::vector<std::string> failures;
        std::string projectId;
        std::string address;         // the version's page
        std::vector<int> renditions; // made, besides the main file
    };
    const std::optional<Result>& result() const { return result_; }
    QVariant resultValue() const;
    QString unfinished() const { return unfinished_; }
    const std::optional<Journal>& resumable() const { return resume_; }
    QVariantList unfinishedUploads() const;
    QString mismatch() const { return mismatch_; }

    // --- Derived figures ---------------------------------------------------
    QStringList steps() const;
    int current() const;
    double overall() const;
    double overallSent() const;
    QUrl studioURL() const { return session_->studioURL(); }
    QVariantList offered() const;
    QVariantMap transferValue() const;

    // --- A list of films (ModelList.cpp) -------------------------------------
    FilmList& films() { return films_; }
    QObject* filmsObject() { return &films_; }
    bool listed() const { return films_.count() > 0; }
    QString listNote() const { return listNote_; }
    QString listPosition() const { return listPosition_; }
    int listRow() const { return listRow_; }
    WatchedFolder* watch() const { return watch_; }
    QString watchFolder() const { return watch_->folder(); }
    QString watchProject() const { return watch_->project(); }
    // Several files or folders: a list of their films (added to a list
    // already there); one film alone opens as `open` does.
    Q_INVOKABLE void openFiles(const QList<QUrl>& files);
    // Films handed over from elsewhere (another launch, the desktop): they
    // join the list on the screen, or the film opened and not yet sent as
    // a list with it; while a single film uploads they wait and open as a
    // list once it has ended.
    Q_INVOKABLE void addFiles(const QList<QUrl>& files);
    Q_INVOKABLE void removeFilm(int row);
    // Stops the film in `row` if it is the one under way (a question
    // answered late must not stop the next film); the list goes on.
    Q_INVOKABLE void cancelFilm(int row);
    // Films finished in `folder` join the list and go up to `projectId`
    // while the window is open; an empty folder turns this off.
    Q_INVOKABLE void setWatch(const QString& folder, const QString& projectId);
    QCoro::Task<> openFilesAsync(QList<QUrl> files);
    // The list an earlier run left unfinished, opened again; after sign-in.
    QCoro::Task<> offerListAsync();
    // Adds a finished film of the watched folder and starts the list.
    QCoro::Task<> addWatchedAsync(std::filesystem::path file);
    // A watched film that failed for a cause that may pass waits to be sent again.
    void tryWatchedAgain(const std::filesystem::path& file);

    // --- Metered connection and battery (ModelHolds.cpp) ---------------------
    bool notOnMetered() const { return choices_.notOnMetered; }
    void setNotOnMetered(bool on);
    bool notOnBattery() const { return choices_.notOnBattery; }
    void setNotOnBattery(bool on);
    QString heldLine() const { return heldLine_; }
    bool uploadsHeld() const { return holds_->uploadsHeld(); }
    // "仍然上传": uploads go on while this metered connection lasts.
    Q_INVOKABLE void sendAnyway();
    // Follows NetworkManager and UPower on the system bus from now on.
    void watchNetworkAndPower();
    // What the watcher says, applied (tests may say it themselves).
    void applyNetworkAndPower(NetworkAndPower state);

    // --- Operations for the screens (each returns at once) ------------------
    Q_INVOKABLE void connectToSite();
    Q_INVOKABLE void login(const QString& password);
    Q_INVOKABLE void logout();
    Q_INVOKABLE void newProject(const QString& title);
    Q_INVOKABLE void open(const QUrl& file);
    Q_INVOKABLE void start();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void reset();
    // Drops the unfinished upload opened now, or the one with this id: abort
    // sent, journal and files removed.
    Q_INVOKABLE void dropUnfinished(const QString& id = QString());
    // Opens the unfinished upload with this id as it was.
    Q_INVOKABLE void resumeUnfinished(const QString& id);
    // The answers to `mismatch`: go on with the earlier choices, drop the
    // earlier upload and start with the new ones, or neither for now.
    Q_INVOKABLE void continueAsItWas();
    Q_INVOKABLE void startOver();
    Q_INVOKABLE void keepChoosing();
    // Adds a rendition to `picked` or removes it.
    Q_INVOKABLE void pick(int shortSide, bool on);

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
    // Either way it waits where the metered connection or the battery holds.
    void setJobRunner(JobRunner run) { runJob_ = heldRunner(std::move(run)); }
    // Client settings for every client that `connect` creates.
    void setApiOptions(ZelvoAPI::Options options) { apiOptions_ = std::move(options); }
    void setClock(ReportGate::Now now)
    {
        gate_.setClock(now);
        aheadGate_.setClock(now);
        transfer_.setClock(std::move(now));
    }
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
    void holdsChanged();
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
    QCoro::Task<> openFile(QUrl file);
    std::shared_ptr<Journal> journalForStart(const JobOptions& options);
    JobOptions chosenOptions() const;
    QCoro::Task<> openAsItWas(Journal journal);
    std::string account() const { return session_->account(); }
    void setResumable(std::optional<Journal> journal);
    void setUnfinishedList(std::vector<Journal> journals);
    void forgetUnfinished(const std::string& id);
    void setMismatch(const QString& text);
    void setUnfinished(const QString& line);
    void applyStep(const Stage& stage, double fraction);
    // The one rule for a session the site says is gone (401), wherever it
    // shows: the user is asked to sign in again and the account stays, so
    // that what was kept of it is offered after. True when it applied.
    bool signedOutBy(const std::exception_ptr& failure);
    void setSending(std::int64_t bytes);
    void setAcknowledged(std::int64_t bytes);
    // What a job tells the window, from its own threads, applied on the main
    // thread while the model lives: the stages, the bytes sent and
    // acknowledged, its notices (when `notices`), and (in `kept`) whether it
    // was kept for later.
    JobEventFn progressEvents(std::weak_ptr<void> alive, std::shared_ptr<std::atomic<bool>> kept, bool notices);
    JobHooks progressHooks() const;
    void clearAhead();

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
    void setFile(const QUrl& file);
    void setInfo(std::optional<MediaInfo> info);
    void setThumb(const QImage& image, const QByteArray& jpeg);
    void setRunning(bool on);
    void setStage(const Stage& stage);
    void setFraction(double fraction);
    void setResult(std::optional<Result> result);
    std::vector<int> offeredQualities() const;
    std::vector<int> files() const; // of the steps, in order
    QCoro::Task<> runList(std::shared_ptr<const ZelvoAPI> api, std::shared_ptr<void> activity);
    void startList();
    void updateListPosition();
    void clearOpened();
    void saveList() const;
    std::filesystem::path stateFile(const char* name) const;
    void startWatching();
    JobRunner heldRunner(JobRunner run) const;
    void loadHoldChoices();
    void applyHolds();

    QSettings* settings_;
    std::unique_ptr<QSettings> ownSettings_;
    // Work posted back to the main thread is dropped once this is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    ZelvoAPI::Options apiOptions_;
    ActivityFactory activity_;
    JobRunner runJob_;
    ReportGate gate_;
    ReportGate aheadGate_;
    Transfer transfer_;

    Session* session_; // a child
    bool busy_ = false;
    QString error_;
    QString projectId_;
    QUrl file_;
    std::optional<MediaInfo> info_;
    QString name_;
    QImage thumb_;
    QByteArray thumbJpeg_;
    std::set<int> picked_{1080, 720};
    bool rawOriginal_ = false;
    bool running_ = false;
    Stage stageNow_;
    QString stage_;                 // stageNow_ in words
    double fraction_ = 0;           // as reported: bytes sent
    std::int64_t sendingBytes_ = 0; // size of the file being sent; 0 when not told
    std::int64_t ackedBytes_ = 0;   // of it, acknowledged by the site
    std::optional<Stage> ahead_;
    double aheadFraction_ = 0;
    bool overlap_ = true;
    std::optional<Result> result_;
    std::optional<std::stop_source> task_;
    JournalStore store_;
    std::optional<Journal> resume_;
    QString unfinished_;
    std::vector<Journal> unfinishedList_; // this site and account, oldest first
    std::optional<Journal> pending_;      // the one `mismatch` is about
    QString mismatch_;
    FilmList films_;
    QString listNote_;
    QString listPosition_;
    int listRow_ = -1;
    bool stopList_ = false;
    QList<QUrl> queued_; // handed over while a single film uploads
    NetworkPowerChoices choices_;
    NetworkPowerRules rules_;
    std::shared_ptr<HoldGate> holds_ = std::make_shared<HoldGate>();
    Holds held_;
    QString heldLine_;
    // Last, so that its thread has ended before anything it posts to goes.
    std::unique_ptr<NetworkAndPowerWatcher> networkPower_;
    WatchedFolder* watch_; // a child
};

} // namespace zelvo
