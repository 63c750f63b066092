/*
 * Asks logind for a lock over the system bus, and turns to the desktop portal on the session bus
 * when the system bus isn't connected or logind answers with an error. The calls are asynchronous,
 * and their callbacks share one Hold with the token handed to the caller. Answer and release may
 * come in either order: release() marks the Hold and gives back what has arrived, while a callback
 * that finds the mark gives back its grant at once.
 */
#include "SleepInhibitor.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

namespace zelvo {

namespace {

const char* const portalService = "org.freedesktop.portal.Desktop";

// Owned jointly by the token's deleter and the callbacks still waiting, so it lives until the last
// of them is done.
struct Hold {
    bool released = false;
    int fd = -1;           // logind keeps the lock while this stays open
    QString portalRequest; // the portal keeps it until the request is closed

    void closePortalRequest()
    {
        QDBusConnection::sessionBus().send(
            QDBusMessage::createMethodCall(portalService, portalRequest, "org.freedesktop.portal.Request", "Close"));
        portalRequest.clear();
    }

    void release()
    {
        // Stays set, for an answer still under way to find.
        released = true;
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        if (!portalRequest.isEmpty())
            closePortalRequest();
    }
};

template <class Reply, class Done>
void whenAnswered(const QDBusConnection& bus, const QDBusMessage& call, Done done)
{
    // No answer within 5000 ms finishes the call with an error, so a silent logind also leads to
    // the portal. The watcher has no parent and deletes itself once finished.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [done](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        done(QDBusPendingReply<Reply>(*w));
    });
}

void askPortal(const std::shared_ptr<Hold>& hold, const QString& why)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.Inhibit", "Inhibit");
    // A bit mask: 4 for suspend and 8 for idle, 12 together.
    const uint suspendAndIdle = 4 | 8;
    call << QString() << suspendAndIdle << QVariantMap{{"reason", why}};
    whenAnswered<QDBusObjectPath>(bus, call, [hold](const QDBusPendingReply<QDBusObjectPath>& reply) {
        if (reply.isError())
            return;
        // Stored before the check, since closePortalRequest() takes the path from this field.
        hold->portalRequest = reply.value().path();
        if (hold->released)
            hold->closePortalRequest();
    });
}

void askLogind(const std::shared_ptr<Hold>& hold, const QString& who, const QString& why)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        askPortal(hold, why);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QStringLiteral("sleep:idle") << who << why << QStringLiteral("block");
    whenAnswered<QDBusUnixFileDescriptor>(bus, call,
                                          [hold, why](const QDBusPendingReply<QDBusUnixFileDescriptor>& reply) {
                                              if (reply.isError()) {
                                                  // With the token already released there is nothing
                                                  // left to hold, so the portal isn't asked.
                                                  if (!hold->released)
                                                      askPortal(hold, why);
                                                  return;
                                              }
                                              // The reply's descriptor closes with the reply; keep our own copy.
                                              int fd = ::dup(reply.value().fileDescriptor());
                                              if (fd < 0)
                                                  return;
                                              // A late grant is closed here, because release() has
                                              // already run and won't run again for this Hold.
                                              if (hold->released)
                                                  ::close(fd);
                                              else
                                                  hold->fd = fd;
                                          });
}

} // namespace

std::shared_ptr<void> inhibitSleep(const QString& who, const QString& why)
{
    auto hold = std::make_shared<Hold>();
    askLogind(hold, who, why);
    // The token points at nothing and tests false, yet shared_ptr runs its deleter for a null
    // pointer too, when the last copy goes. Callers must keep it rather than test it.
    return std::shared_ptr<void>(nullptr, [hold](void*) { hold->release(); });
}

} // namespace zelvo
