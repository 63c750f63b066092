// The upload's sleep inhibitor against a private message bus on which this
// test plays logind and the desktop portal.
#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

#include "model/SleepInhibitor.h"
#include "support/TempDir.h"

using namespace zelvo;

namespace {

// logind: hands out the write end of a pipe and watches the read end; the
// lock is held until every copy of the write end is closed.
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    bool refuse = false;
    QStringList asked;
    int readEnd = -1;

    ~FakeLogind() override
    {
        if (readEnd >= 0)
            ::close(readEnd);
    }

    // True once nobody holds the lock any more.
    bool released() const
    {
        pollfd p{readEnd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        asked = {what, who, why, mode};
        if (refuse) {
            sendErrorReply(QDBusError::AccessDenied, "not allowed");
            return {};
        }
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        readEnd = ends[0];
        QDBusUnixFileDescriptor handed(ends[1]); // keeps a copy of its own
        ::close(ends[1]);
        return handed;
    }
};

// The portal's request object: closing it ends the inhibition.
class FakeRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    int closed = 0;

public slots:
    void Close() { ++closed; }
};

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    uint flags = 0;
    QString reason;

public slots:
    QDBusObjectPath Inhibit(const QString&, uint f, const QVariantMap& options)
    {
        flags = f;
        reason = options.value("reason").toString();
        return QDBusObjectPath("/org/freedesktop/portal/desktop/request/1_1/t");
    }
};

} // namespace

class SleepInhibitorTest : public QObject {
    Q_OBJECT

    test::TempDir dir;
    QProcess daemon;
    QString address;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet("ZELVO_TEST_NO_BUS"))
            return;
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1",
                                     "--address=unix:path=" + QString::fromStdString((dir / "bus").string())});
        QVERIFY2(daemon.waitForReadyRead(5000), "dbus-daemon did not start");
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        // The process has not touched a bus yet, so both default buses are ours.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }

    void cleanupTestCase()
    {
        daemon.kill();
        daemon.waitForFinished();
    }

    // Each test plays the services on a connection of its own; dropping it
    // frees the names for the next test.
    void cleanup()
    {
        QDBusConnection::disconnectFromBus("logind");
        QDBusConnection::disconnectFromBus("desktop");
    }

    void withoutBusNothingHappens()
    {
        if (!qEnvironmentVariableIsSet("ZELVO_TEST_NO_BUS"))
            QSKIP("runs in its own process without a bus");
        auto token = inhibitSleep("栎映台上传", "转码上传");
        QTest::qWait(50);
        token.reset();
    }

    void logindLockIsHeldUntilReleased()
    {
        if (address.isEmpty())
            QSKIP("no private bus in this process");
        QDBusConnection bus = QDBusConnection::connectToBus(address, "logind");
        FakeLogind logind;
        QVERIFY(bus.registerService("org.freedesktop.login1"));
        QVERIFY(bus.registerObject("/org/freedesktop/login1", &logind, QDBusConnection::ExportAllSlots));

        auto token = inhibitSleep("栎映台上传", "转码上传");
        QTRY_VERIFY(logind.readEnd >= 0);
        QCOMPARE(logind.asked, (QStringList{"sleep:idle", "栎映台上传", "转码上传", "block"}));
        QTest::qWait(100);
        QVERIFY(!logind.released());

        token.reset();
        QTRY_VERIFY(logind.released());

        // Released before the lock was even granted: let go as soon as it is.
        ::close(logind.readEnd);
        logind.readEnd = -1;
        inhibitSleep("栎映台上传", "转码上传").reset();
        QTRY_VERIFY(logind.readEnd >= 0);
        QTRY_VERIFY(logind.released());
    }

    void portalTakesOverWhenLogindRefuses()
    {
        if (address.isEmpty())
            QSKIP("no private bus in this process");
        QDBusConnection bus = QDBusConnection::connectToBus(address, "desktop");
        FakeLogind logind;
        logind.refuse = true;
        FakePortal portal;
        FakeRequest request;
        QVERIFY(bus.registerService("org.freedesktop.login1"));
        QVERIFY(bus.registerObject("/org/freedesktop/login1", &logind, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService("org.freedesktop.portal.Desktop"));
        QVERIFY(bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerObject("/org/freedesktop/portal/desktop/request/1_1/t", &request,
                                   QDBusConnection::ExportAllSlots));

        auto token = inhibitSleep("栎映台上传", "转码上传");
        QTRY_COMPARE(portal.flags, 4u | 8u); // suspend and idle
        QCOMPARE(portal.reason, QStringLiteral("转码上传"));
        QTest::qWait(100);
        QCOMPARE(request.closed, 0);

        token.reset();
        QTRY_COMPARE(request.closed, 1);
    }
};

QTEST_GUILESS_MAIN(SleepInhibitorTest)
#include "SleepInhibitorTest.moc"
