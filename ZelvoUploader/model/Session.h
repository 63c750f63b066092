// The session with the site: the address typed, the client for it once
// accepted, the signed-in account and its projects, and whether the first
// check of the session is done. Owned by the model, which runs the sign-in;
// the e-mail address and the site are remembered in the settings.
//
// For QML:
//   api       null, or {base, host} of the accepted site address
//   user      null, or {id, email, name, creator (text or null), isCreator}
//   projects  [{id, title, fps}]
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "service/ZelvoAPI.h"

class QSettings;

namespace zelvo {

class Session : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model owns the session.")

    Q_PROPERTY(QString server READ server WRITE setServer NOTIFY serverChanged)
    Q_PROPERTY(QVariant api READ apiValue NOTIFY apiChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(QVariant user READ userValue NOTIFY userChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QVariantList projects READ projectsValue NOTIFY projectsChanged)
    Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)
    Q_PROPERTY(QUrl studioURL READ studioURL NOTIFY serverChanged)
    Q_PROPERTY(QString defaultSite READ defaultSite CONSTANT)
    Q_PROPERTY(QString defaultHost READ defaultHost CONSTANT)

public:
    // Reads "server" and "email" from `settings` (not owned).
    explicit Session(QSettings& settings, QObject* parent = nullptr);

    // The address a fresh installation talks to (a build setting).
    static QString defaultSite();
    static QString defaultHost();

    QString server() const { return server_; }
    void setServer(const QString& server);
    std::shared_ptr<const ZelvoAPI> api() const { return api_; }
    void setApi(std::shared_ptr<const ZelvoAPI> api);
    QVariant apiValue() const;
    bool signedIn() const { return signedIn_; }
    void setSignedIn(bool on);
    const std::optional<Account>& user() const { return user_; }
    void setUser(std::optional<Account> user);
    QVariant userValue() const;
    // The signed-in account's e-mail address; empty when none.
    std::string account() const { return user_ ? user_->email : std::string(); }
    QString email() const { return email_; }
    void setEmail(const QString& email);
    const std::vector<Project>& projects() const { return projects_; }
    void setProjects(std::vector<Project> projects);
    QVariantList projectsValue() const;
    bool checked() const { return checked_; }
    void setChecked(bool on);
    QUrl studioURL() const;

    // Writes a setting at once, private to the user.
    void store(const QString& key, const QString& value);
    // Written on acceptance and on sign-in.
    void storeServer() { store(QStringLiteral("server"), server_); }
    void storeEmail(const QString& address) { store(QStringLiteral("email"), address); }

signals:
    void serverChanged();
    void apiChanged();
    void signedInChanged();
    void userChanged();
    void emailChanged();
    void projectsChanged();
    void checkedChanged();

private:
    QSettings& settings_;
    QString server_;
    std::shared_ptr<const ZelvoAPI> api_;
    bool signedIn_ = false;
    std::optional<Account> user_;
    QString email_;
    std::vector<Project> projects_;
    bool checked_ = false;
};

} // namespace zelvo
