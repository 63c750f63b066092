// What the window hands to the desktop: notices and the icon's progress on a
// private message bus on which this test plays the notification service and
// the dock, nothing at all when there is no such service, the clipboard, and
// the folder the file chooser opens in.
#include "ui/Desktop.h"
#include "support/TempDir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QVariantMap>

#include <memory>

using zelvo::ui::Desktop;

namespace {

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList seen; // "summary|body|desktop-entry"

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
                const QVariantMap& hints, int)
    {
        seen << summary + '|' + body + '|' + hints.value(QStringLiteral("desktop-entry")).toString();
        return uint(seen.size());
    }
};

class Dock : public QObject {
    Q_OBJECT

public:
    QStringList seen; // "app uri|progress|visible"

public slots:
    void update(const QString& app, const QVariantMap& props)
    {
        seen << app + '|' + QString::number(props.value(QStringLiteral("progress")).toDouble()) + '|' +
                    (props.value(QStringLiteral("progress-visible")).toBool() ? "shown" : "hidden");
    }
};

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT

    zelvo::test::TempDir dir;
    QProcess daemon;
    QString address;

private slots:
    void initTestCase()
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {"--session", "--nofork", "--print-address=1",
                      "--address=unix:path=" + QString::fromStdString((dir / "bus").string())});
        QVERIFY2(daemon.waitForReadyRead(5000), "dbus-daemon did not start");
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        // The window's own connection is the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    void cleanupTestCase()
    {
        daemon.kill();
        daemon.waitForFinished();
    }

    void noticesAndProgressReachTheDesktop()
    {
        QDBusConnection desktop = QDBusConnection::connectToBus(address, QStringLiteral("desktop"));
        QVERIFY(desktop.isConnected());
        FakeNotifications notifications;
        QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
        Dock dock;
        QVERIFY(desktop.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                QStringLiteral("Update"), &dock, SLOT(update(QString, QVariantMap))));

        Desktop d;
        d.notify(QStringLiteral("V3 上传完成"), QStringLiteral("冬天的河"));
        QTRY_COMPARE(notifications.seen, QStringList{"V3 上传完成|冬天的河|com.tobrin.ZelvoUploader"});
        QCOMPARE(d.lastNotice(), QStringLiteral("V3 上传完成\n冬天的河"));

        // The icon hears of each tenth of a percent once, and of the end.
        d.showProgress(0.5, true);
        d.showProgress(0.50004, true);
        d.showProgress(0.75, true);
        d.showProgress(0, false);
        const QString app = QStringLiteral("application://com.tobrin.ZelvoUploader.desktop");
        QTRY_COMPARE(dock.seen.size(), 3);
        QCOMPARE(dock.seen, (QStringList{app + "|0.5|shown", app + "|0.75|shown", app + "|0|hidden"}));
        QCOMPARE(d.lastProgress(), -1.0);
        desktop.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    }

    // A bus without a notification service: the notice goes nowhere, quietly.
    void noServiceIsNoMatter()
    {
        Desktop d;
        d.notify(QStringLiteral("上传没有完成"), QStringLiteral("网络断了"));
        d.showProgress(0.3, true);
        QTest::qWait(100);
        QCOMPARE(d.lastNotice(), QStringLiteral("上传没有完成\n网络断了"));
    }

    void copiesTheLink()
    {
        Desktop d;
        d.copyText(QStringLiteral("https://tobrin.com/zelvo/p/p1?v=v7"));
        QCOMPARE(d.clipboardText(), QStringLiteral("https://tobrin.com/zelvo/p/p1?v=v7"));
    }

    // The choosers open where the last film or folder was chosen, else in
    // the videos folder, else at home.
    void chooserStartsWhereItMakesSense()
    {
        const QString home = QDir::homePath();
        const QString videos = home + "/影片";
        QDir().mkpath(videos);
        QDir().mkpath(home + "/takes");
        Desktop d;
        QSettings().remove(QStringLiteral("lastFolder"));
        QCOMPARE(d.startFolder(), QUrl::fromLocalFile(videos));
        d.rememberFolder(QUrl::fromLocalFile(home + "/takes/a.mov"));
        QCOMPARE(d.startFolder(), QUrl::fromLocalFile(home + "/takes"));
        d.rememberFolder(QUrl::fromLocalFile(home + "/影片/dailies/"));
        QCOMPARE(d.startFolder(), QUrl::fromLocalFile(videos));
        d.rememberFolder(QUrl::fromLocalFile(home + "/takes/a.mov"));
        // A folder that has gone since is passed over.
        QDir(home + "/takes").removeRecursively();
        QCOMPARE(d.startFolder(), QUrl::fromLocalFile(videos));
        QDir(videos).removeRecursively();
        QCOMPARE(d.startFolder(), QUrl::fromLocalFile(QDir::homePath()));
    }
};

int main(int argc, char** argv)
{
    // A home of its own, whose videos folder has a name of its own, and a
    // session bus that is set up by the test.
    static zelvo::test::TempDir home;
    const QByteArray h = QByteArray::fromStdString((home / "home").string());
    QDir().mkpath(QString::fromUtf8(h) + "/.config");
    qputenv("HOME", h);
    qputenv("XDG_CONFIG_HOME", h + "/.config");
    QFile dirs(QString::fromUtf8(h) + "/.config/user-dirs.dirs");
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write("XDG_VIDEOS_DIR=\"$HOME/影片\"\n");
    dirs.close();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("ZelvoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("DesktopTest"));
    DesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DesktopTest.moc"
