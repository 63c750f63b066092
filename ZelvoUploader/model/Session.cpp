/*
 * Keeps the session's values for C++ and QML. Each setter goes through assign(), so a signal is
 * emitted only on a real change and after the new value is in place. The constructor reads the
 * site and the e-mail address from the settings; the setters change memory alone, and store() is
 * what writes to disk.
 */
#include "Session.h"

#include <QSettings>

#include "common/DurableFile.h"
#include "model/Convert.h"

namespace zelvo {

namespace {

const QString serverKey = QStringLiteral("server");
const QString emailKey = QStringLiteral("email");

// Stores `value` and emits `changed` unless `field` already equals it.
template <class T, class U>
void assign(Session* s, T& field, U&& value, void (Session::*changed)())
{
    // Compared before the forward below, which may move `value` away.
    if (field == value)
        return;
    field = std::forward<U>(value);
    (s->*changed)();
}

} // namespace

Session::Session(QSettings& settings, QObject* parent) : QObject(parent), settings_(settings)
{
    QVariant server = settings_.value(serverKey);
    // The default stands in only when the key is absent; an address stored as empty stays empty.
    server_ = server.isValid() ? server.toString() : defaultSite();
    email_ = settings_.value(emailKey).toString();
}

QString Session::defaultSite()
{
    return QStringLiteral(ZELVO_DEFAULT_SITE);
}

QString Session::defaultHost()
{
    return QUrl(defaultSite()).host();
}

void Session::store(const QString& key, const QString& value)
{
    // The e-mail address and the site are the user's alone.
    const std::string file = settings_.fileName().toStdString();
    // The order matters: the file is prepared before anything is written, sync() writes now rather
    // than at some later moment, and only then is there a written file for the last call to work
    // on.
    preparePrivateFile(file);
    settings_.setValue(key, value);
    settings_.sync();
    makeWrittenFilePrivate(file);
}

void Session::setServer(const QString& server)
{
    assign(this, server_, server, &Session::serverChanged);
}

void Session::setApi(std::shared_ptr<const ZelvoAPI> api)
{
    // Shared pointers compare by address, so a new client for the same site still counts as a
    // change.
    assign(this, api_, std::move(api), &Session::apiChanged);
}

QVariant Session::apiValue() const
{
    if (!api_)
        return {};
    QString base = QString::fromStdString(api_->base());
    return QVariantMap{{"base", base}, {"host", QUrl(base).host()}};
}

void Session::setSignedIn(bool on)
{
    assign(this, signedIn_, on, &Session::signedInChanged);
}

void Session::setUser(std::optional<Account> user)
{
    assign(this, user_, std::move(user), &Session::userChanged);
}

QVariant Session::userValue() const
{
    return user_ ? QVariant(toVariant(*user_)) : QVariant();
}

void Session::setEmail(const QString& email)
{
    assign(this, email_, email, &Session::emailChanged);
}

void Session::setProjects(std::vector<Project> projects)
{
    assign(this, projects_, std::move(projects), &Session::projectsChanged);
}

QVariantList Session::projectsValue() const
{
    QVariantList out;
    for (const Project& p : projects_)
        out << toVariant(p);
    return out;
}

void Session::setChecked(bool on)
{
    assign(this, checked_, on, &Session::checkedChanged);
}

QUrl Session::studioURL() const
{
    // Built from the address typed, not from api_, which is why serverChanged is its notify
    // signal; an address that parseBase() rejects gives an empty URL.
    std::optional<std::string> base = ZelvoAPI::parseBase(server_.toStdString());
    if (!base)
        return {};
    return QUrl(QString::fromStdString(*base) + QStringLiteral("/zelvo/studio"));
}

} // namespace zelvo
