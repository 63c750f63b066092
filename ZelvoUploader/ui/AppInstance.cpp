#include "ui/AppInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QProcessEnvironment>
#include <QStringList>
#include <QVariantList>

namespace zelvo::ui {

namespace {

constexpr char applicationInterface[] = "org.freedesktop.Application";

// org.freedesktop.Application on the owner's object. The window has no
// actions of its own, so ActivateAction only brings it forward.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(AppInstance* owner) : QDBusAbstractAdaptor(owner), owner_(owner) {}

public slots:
    void Activate(const QVariantMap&) { emit owner_->activated(); }
    void Open(const QStringList& uris, const QVariantMap&)
    {
        QList<QUrl> films;
        for (const QString& uri : uris) {
            const QUrl url(uri);
            // Only local files: a remote address is nothing the window can send.
            if (url.isLocalFile())
                films.append(url);
        }
        emit owner_->activated();
        if (!films.isEmpty())
            emit owner_->opened(films);
    }
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap&) { emit owner_->activated(); }

private:
    AppInstance* owner_;
};

// What the desktop passes on so that the window it raises may take the focus.
QVariantMap platformData()
{
    QVariantMap data;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.contains(QStringLiteral("DESKTOP_STARTUP_ID")))
        data.insert(QStringLiteral("desktop-startup-id"), env.value(QStringLiteral("DESKTOP_STARTUP_ID")));
    if (env.contains(QStringLiteral("XDG_ACTIVATION_TOKEN")))
        data.insert(QStringLiteral("activation-token"), env.value(QStringLiteral("XDG_ACTIVATION_TOKEN")));
    return data;
}

} // namespace

AppInstance::AppInstance(QObject* parent) : QObject(parent)
{
}

QList<QUrl> AppInstance::filmsFromArguments(const QStringList& operands, const QString& folder)
{
    QList<QUrl> films;
    for (const QString& operand : operands) {
        const QUrl url = QUrl::fromUserInput(operand, folder, QUrl::AssumeLocalFile);
        if (url.isLocalFile())
            films.append(QUrl::fromLocalFile(QDir::cleanPath(QDir(folder).absoluteFilePath(url.toLocalFile()))));
    }
    return films;
}

AppInstance::Outcome AppInstance::claim(const QList<QUrl>& films)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Outcome::Alone;
    new ApplicationAdaptor(this);
    const QString name = QString::fromLatin1(appId);
    if (bus.registerObject(QString::fromLatin1(appPath), this) && bus.registerService(name))
        return Outcome::First;
    bus.unregisterObject(QString::fromLatin1(appPath));

    QDBusMessage call;
    if (films.isEmpty()) {
        call = QDBusMessage::createMethodCall(name, QString::fromLatin1(appPath),
                                              QString::fromLatin1(applicationInterface), QStringLiteral("Activate"));
        call << platformData();
    } else {
        QStringList uris;
        for (const QUrl& film : films)
            uris << film.toString(QUrl::FullyEncoded);
        call = QDBusMessage::createMethodCall(name, QString::fromLatin1(appPath),
                                              QString::fromLatin1(applicationInterface), QStringLiteral("Open"));
        call << uris << platformData();
    }
    // A window that owns the name but does not answer (stopped in a
    // debugger, say) is no reason to open nothing: this launch shows its own.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage ? Outcome::HandedOver : Outcome::Alone;
}

} // namespace zelvo::ui

#include "AppInstance.moc"
