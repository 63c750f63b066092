#include "Model.h"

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

const QString serverKey = QStringLiteral("server");
const QString emailKey = QStringLiteral("email");
const QString overlapKey = QStringLiteral("overlap");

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
    QVariant server = settings_->value(serverKey);
    server_ = server.isValid() ? server.toString() : defaultSite();
    email_ = settings_->value(emailKey).toString();
    overlap_ = settings_->value(overlapKey, true).toBool();
    activity_ = [] { return inhibitSleep(QStringLiteral("栎映台上传"), QStringLiteral("转码上传")); };
    loadHoldChoices();
    runJob_ = heldRunner([](const ZelvoAPI& api, Journal& journal, const JournalStore& store, const MediaInfo& info,
                            const JobEventFn& events, std::stop_token stop,
                            const JobHooks& hooks) { return runJob(api, journal, store, info, events, stop, hooks); });
}

Model::~Model() = default;

Model* Model::shared()
{
    static Model* const instance = [] {
        auto* model = new Model;
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        return model;
    }();
    return instance;
}

QString Model::defaultSite()
{
    return QStringLiteral(ZELVO_DEFAULT_SITE);
}

QString Model::defaultHost()
{
    return QUrl(defaultSite()).host();
}

// --- Property access ----------------------------------------------------------

void Model::storeSetting(const QString& key, const QString& value)
{
    // The e-mail address and the site are the user's alone.
    const std::string file = settings_->fileName().toStdString();
    preparePrivateFile(file);
    settings_->setValue(key, value);
    settings_->sync();
    makeWrittenFilePrivate(file);
}

void Model::setServer(const QString& server)
{
    assign(server_, server, &Model::serverChanged);
}

void Model::setApi(std::shared_ptr<const ZelvoAPI> api)
{
    assign(api_, std::move(api), &Model::apiChanged);
}

QVariant Model::apiValue() const
{
    if (!api_)
        return {};
    QString base = QString::fromStdString(api_->base());
    return QVariantMap{{"base", base}, {"host", QUrl(base).host()}};
}

void Model::setSignedIn(bool on)
{
    assign(signedIn_, on, &Model::signedInChanged);
}

void Model::setUser(std::optional<Account> user)
{
    assign(user_, std::move(user), &Model::userChanged);
}

QVariant Model::userValue() const
{
    return user_ ? QVariant(toVariant(*user_)) : QVariant();
}

void Model::setEmail(const QString& email)
{
    assign(email_, email, &Model::emailChanged);
}

void Model::setBusy(bool on)
{
    assign(busy_, on, &Model::busyChanged);
}

void Model::setError(const QString& error)
{
    assign(error_, error, &Model::errorChanged);
}

void Model::setProjects(std::vector<Project> projects)
{
    assign(projects_, std::move(projects), &Model::projectsChanged);
}

QVariantList Model::projectsValue() const
{
    QVariantList out;
    for (const Project& p : projects_)
        out << toVariant(p);
    return out;
}

void Model::setProjectId(const QString& id)
{
    assign(projectId_, id, &Model::projectIdChanged);
}

void Model::setChecked(bool on)
{
    assign(checked_, on, &Model::checkedChanged);
}

QUrl Model::studioURL() const
{
    std::optional<std::string> base = ZelvoAPI::parseBase(utf8(server_));
    if (!base)
        return {};
    return QUrl(QString::fromStdString(*base) + QStringLiteral("/zelvo/studio"));
}

// --- Busy/error wrapper and session operations ---------------------------------

QCoro::Task<> Model::work(Op op)
{
    setBusy(true);
    setError({});
    std::exception_ptr failure;
    try {
        QCoro::Task<> running = op();
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !signedOutBy(failure))
        setError(describe(failure));
    setBusy(false);
}

bool Model::signedOutBy(const std::exception_ptr& failure)
{
    if (!unauthorized(failure))
        return false;
    setError(describe(failure));
    setSignedIn(false);
    return true;
}

QCoro::Task<> Model::load(std::shared_ptr<const ZelvoAPI> api)
{
    auto call = offMain(alive_, [api] { return api->projects(); });
    std::vector<Project> list = co_await call;
    setProjects(std::move(list));
    bool listed = std::any_of(projects_.begin(), projects_.end(),
                              [&](const Project& p) { return QString::fromStdString(p.id) == projectId_; });
    if (!listed)
        setProjectId(projects_.empty() ? QString() : QString::fromStdString(projects_.front().id));
    setSignedIn(true);
}

QCoro::Task<> Model::connectAsync()
{
    setError({});
    std::optional<std::string> base = ZelvoAPI::parseBase(utf8(server_));
    if (!base) {
        setError(QStringLiteral("网站地址不对，填域名就行，比如 ") + defaultHost());
        // A stored address that never parsed would otherwise leave the
        // window blank: count the check as done so the sign-in form shows.
        setChecked(true);
        co_return;
    }
    QString normalised = QString::fromStdString(*base);
    setServer(normalised);
    // Written at once: the shared model is never destroyed, and a quit during
    // an upload ends the process without the usual flush.
    storeSetting(serverKey, normalised);
    auto api = std::make_shared<const ZelvoAPI>(*base, apiOptions_);
    setApi(api);
    QCoro::Task<> wrapped = work([this, api]() -> QCoro::Task<> {
        auto call = offMain(alive_, [api] { return api->me(); });
        std::optional<Account> account;
        try {
            account = co_await call;
        } catch (...) {
            // The session check answered 401: nobody is signed in here.
            if (unauthorized(std::current_exception()))
                setUser(std::nullopt);
            throw;
        }
        setUser(account);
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
    setChecked(true);
}

QCoro::Task<> Model::loginAsync(QString password)
{
    QString address = QString::fromStdString(trimHorizontal(email_.toStdString()));
    if (busy_ || password.isEmpty() || address.isEmpty())
        co_return;
    QCoro::Task<> checking = connectAsync();
    co_await checking;
    if (!api_ || !error_.isEmpty() || signedIn_)
        co_return;
    std::shared_ptr<const ZelvoAPI> api = api_;
    QCoro::Task<> wrapped = work([this, api, address, password]() -> QCoro::Task<> {
        auto call =
            offMain(alive_, [api, email = utf8(address), pw = utf8(password)] { return api->login(email, pw); });
        Account account = co_await call;
        storeSetting(emailKey, address);
        setUser(account);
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
}

QCoro::Task<> Model::logoutAsync()
{
    if (std::shared_ptr<const ZelvoAPI> api = api_) {
        auto call = offMain(alive_, [api] { api->logout(); });
        co_await call;
    }
    setSignedIn(false);
    setUser(std::nullopt);
    setProjects({});
}

QCoro::Task<> Model::newProjectAsync(QString title)
{
    std::shared_ptr<const ZelvoAPI> api = api_;
    if (!api)
        co_return;
    double fps = newProjectRate(info_ ? std::optional<double>(info_->fps) : std::nullopt);
    QCoro::Task<> wrapped = work([this, api, title, fps]() -> QCoro::Task<> {
        auto call = offMain(alive_, [api, t = utf8(title), fps] { return api->createProject(t, fps); });
        Project project = co_await call;
        QCoro::Task<> loading = load(api);
        co_await loading;
        setProjectId(QString::fromStdString(project.id));
    });
    co_await wrapped;
}

void Model::connectToSite()
{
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
