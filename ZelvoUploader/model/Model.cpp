/*
 * Builds the objects behind the window, wires them together and runs the operations around signing
 * in. Network calls go through offMain and are awaited, so the code after each wait can change the
 * session and the film. Most of these operations pass through work(), which holds the busy flag
 * and turns an exception into the error shown. After connecting or logging in, the unfinished
 * upload is offered first, then the unfinished list, then a paused upload is taken up.
 */
#include "Model.h"

#include <QCoreApplication>
#include <algorithm>

#include <QFileInfo>
#include <QQmlEngine>
#include <QSettings>

#include "common/DurableFile.h"
#include "media/UploadChoices.h"
#include "model/Convert.h"
#include "model/Failure.h"
#include "model/OffMain.h"
#include "model/SleepInhibitor.h"

namespace zelvo {

namespace {

std::string utf8(const QString& s)
{
    return s.toStdString();
}

} // namespace

Model::Model(QSettings* settings, QObject* parent) : QObject(parent), settings_(settings)
{
    if (!settings_) {
        ownSettings_ = std::make_unique<QSettings>(QStringLiteral("Zelvo"), QStringLiteral("ZelvoUploader"));
        settings_ = ownSettings_.get();
    }
    session_ = new Session(*settings_, this);
    watch_ = new WatchedFolder(*settings_, this);
    link_ = new LinkSettings(*settings_, this);
    // Set before any client is made, so that clients created from these options send through the
    // link whose limit and pause the user controls.
    apiOptions_.link = link_->control();
    film_ = new FilmDraft(this);
    resume_ = new UnfinishedUploads(*session_, this);
    run_ = new UploadRun(*settings_, this);
    // The run's steps follow the renditions the film offers and those picked.
    connect(film_, &FilmDraft::planChanged, run_,
            [this] { run_->setPlan(film_->offeredQualities(), film_->picked()); });
    activity_ = [] {
        return inhibitSleep(QCoreApplication::translate("Model", "栎映台上传"),
                            QCoreApplication::translate("Model", "转码上传"));
    };
    holds_ = new NetworkHolds(
        *settings_, *link_, [this] { return run_->running(); }, this);
    // Comes after holds_ is made, since heldRunner() asks it for the gate.
    runJob_ = heldRunner([](const ZelvoAPI& api, Journal& journal, const JournalStore& store, const MediaInfo& info,
                            const JobEventFn& events, std::stop_token stop,
                            const JobHooks& hooks) { return runJob(api, journal, store, info, events, stop, hooks); });
}

Model::~Model() = default;

// Transcodes wait in the job's events, at their next report, while the
// battery holds them; uploads pause through the link.
Model::JobRunner Model::heldRunner(JobRunner run) const
{
    // The closure takes the gate and the runner along instead of the model, so the job's thread
    // need not reach into the model. Only the events are wrapped; the stop token goes to the
    // wrapper too, as well as to the job.
    return [gate = holds_->gate(), run = std::move(run)](
               const ZelvoAPI& api, Journal& journal, const JournalStore& store, const MediaInfo& info,
               const JobEventFn& events, std::stop_token stop, const JobHooks& hooks) {
        return run(api, journal, store, info, heldEvents(events, gate, stop), stop, hooks);
    };
}

Model* Model::shared()
{
    // Made once, on the first call, and not deleted at exit. The explicit C++ ownership keeps a
    // QML engine's garbage collector from deleting it.
    static Model* const instance = [] {
        auto* model = new Model;
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        return model;
    }();
    return instance;
}

// --- Property access ----------------------------------------------------------

void Model::setBusy(bool on)
{
    assign(busy_, on, &Model::busyChanged);
}

void Model::setError(const QString& error)
{
    assign(error_, error, &Model::errorChanged);
}

// --- Busy/error wrapper and session operations ---------------------------------

QCoro::Task<> Model::work(Op op)
{
    // `op` is taken by value on purpose: a lambda coroutine reads its captures from the lambda
    // object, which must outlive every suspension, and here it lives in this coroutine's frame. A
    // caller learns of a failure from error_, as the exception goes no further.
    setBusy(true);
    setError({});
    std::exception_ptr failure;
    try {
        QCoro::Task<> running = op();
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    // Handled outside the catch block; signedOutBy() has already set the message when it returns
    // true, so describe() is used here only for other failures.
    if (failure && !signedOutBy(failure))
        setError(describe(failure));
    setBusy(false);
}

bool Model::signedOutBy(const std::exception_ptr& failure)
{
    // Anything but a 401 changes nothing here and is left to the caller to report.
    if (!unauthorized(failure))
        return false;
    setError(describe(failure));
    session_->setSignedIn(false);
    return true;
}

QCoro::Task<> Model::load(std::shared_ptr<const ZelvoAPI> api)
{
    // The closure holds its own share of the client, which keeps it alive until the call returns
    // even if the session is given another one meanwhile.
    auto call = offMain(alive_, [api] { return api->projects(); });
    std::vector<Project> list = co_await call;
    session_->setProjects(std::move(list));
    // The film's project stays chosen if the new list still has it; otherwise the first one is
    // taken, or none when the list is empty.
    bool listed = std::any_of(session_->projects().begin(), session_->projects().end(),
                              [&](const Project& p) { return QString::fromStdString(p.id) == film_->projectId(); });
    if (!listed)
        film_->setProjectId(session_->projects().empty() ? QString()
                                                         : QString::fromStdString(session_->projects().front().id));
    // Set last, so that a failure to fetch the projects does not count as signed in.
    session_->setSignedIn(true);
}

QCoro::Task<> Model::connectAsync()
{
    setError({});
    std::optional<std::string> base = ZelvoAPI::parseBase(utf8(session_->server()));
    if (!base) {
        setError(QCoreApplication::translate("Model", "网站地址不对，填域名就行，比如 %1").arg(Session::defaultHost()));
        // A stored address that never parsed would otherwise leave the
        // window blank: count the check as done so the sign-in form shows.
        session_->setChecked(true);
        co_return;
    }
    QString normalised = QString::fromStdString(*base);
    session_->setServer(normalised);
    // Written at once: the shared model is never destroyed, and a quit during
    // an upload ends the process without the usual flush.
    session_->storeServer();
    auto api = std::make_shared<const ZelvoAPI>(*base, apiOptions_);
    session_->setApi(api);
    QCoro::Task<> wrapped = work([this, api]() -> QCoro::Task<> {
        auto call = offMain(alive_, [api] { return api->me(); });
        std::optional<Account> account;
        try {
            account = co_await call;
        } catch (...) {
            // The session check answered 401: nobody is signed in here.
            if (unauthorized(std::current_exception()))
                session_->setUser(std::nullopt);
            throw;
        }
        session_->setUser(account);
        // Only a creator's account gets its projects loaded, and load() is what marks the session
        // signed in.
        if (account && account->isCreator()) {
            QCoro::Task<> loading = load(api);
            co_await loading;
        }
    });
    co_await wrapped;
    QCoro::Task<> offering = offerUnfinishedAsync();
    co_await offering;
    QCoro::Task<> listing = offerListAsync();
    co_await listing;
    offerPaused();
    // Set after the offers, and also when work() ended in an error, so that the check counts as
    // done either way.
    session_->setChecked(true);
}

QCoro::Task<> Model::loginAsync(QString password)
{
    QString address = QString::fromStdString(trimHorizontal(session_->email().toStdString()));
    // Refuses a second login while an operation is under way. The address is trimmed before the
    // test, so blanks alone count as empty; the password is used exactly as typed.
    if (busy_ || password.isEmpty() || address.isEmpty())
        co_return;
    QCoro::Task<> checking = connectAsync();
    co_await checking;
    // Connecting may find an earlier session still good, in which case the password is not sent;
    // an address that did not parse or a failed check ends here with its message.
    if (!session_->api() || !error_.isEmpty() || session_->signedIn())
        co_return;
    std::shared_ptr<const ZelvoAPI> api = session_->api();
    QCoro::Task<> wrapped = work([this, api, address, password]() -> QCoro::Task<> {
        auto call =
            offMain(alive_, [api, email = utf8(address), pw = utf8(password)] { return api->login(email, pw); });
        Account account = co_await call;
        // Reached only when login did not throw, so an address the site refused is not stored.
        session_->storeEmail(address);
        session_->setUser(account);
        if (account.isCreator()) {
            QCoro::Task<> loading = load(api);
            co_await loading;
        }
    });
    co_await wrapped;
    QCoro::Task<> offering = offerUnfinishedAsync();
    co_await offering;
    QCoro::Task<> listing = offerListAsync();
    co_await listing;
    offerPaused();
}

QCoro::Task<> Model::logoutAsync()
{
    if (std::shared_ptr<const ZelvoAPI> api = session_->api()) {
        auto call = offMain(alive_, [api] { api->logout(); });
        co_await call;
    }
    // Also done without a client. Unlike the 401 rule, which keeps the account, a logout the user
    // asked for clears the user and the projects too.
    session_->setSignedIn(false);
    session_->setUser(std::nullopt);
    session_->setProjects({});
}

QCoro::Task<> Model::newProjectAsync(QString title)
{
    std::shared_ptr<const ZelvoAPI> api = session_->api();
    if (!api)
        co_return;
    double fps = newProjectRate(film_->info() ? std::optional<double>(film_->info()->fps) : std::nullopt);
    QCoro::Task<> wrapped = work([this, api, title, fps]() -> QCoro::Task<> {
        auto call = offMain(alive_, [api, t = utf8(title), fps] { return api->createProject(t, fps); });
        Project project = co_await call;
        QCoro::Task<> loading = load(api);
        co_await loading;
        // Chosen after load(), which would otherwise have the last word and could fall back to the
        // first project.
        film_->setProjectId(QString::fromStdString(project.id));
    });
    co_await wrapped;
}

void Model::connectToSite()
{
    // A QCoro task starts running when called and goes on after its handle is dropped, so this
    // returns at the first real wait. The other slots below rely on the same.
    connectAsync();
}
void Model::login(const QString& password)
{
    loginAsync(password);
}
void Model::logout()
{
    logoutAsync();
}
void Model::newProject(const QString& title)
{
    newProjectAsync(title);
}
void Model::open(const QUrl& file)
{
    // A folder is a list of its films.
    if (QFileInfo(file.toLocalFile()).isDir())
        openFilesAsync({file});
    else
        openAsync(file);
}

} // namespace zelvo
