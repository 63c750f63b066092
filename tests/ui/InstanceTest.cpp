// One window per session: on a private session bus, this test's process plays
// the window that runs (the name claimed, its model behind it) and the real
// program is launched again with two films, given as a shell would give them
// (relative to its folder). The second launch ends at once and the films are
// in the first one's list, after the film it had open.
#include "ModelFixture.h"
#include "support/MovieFixtures.h"
#include "support/TempDir.h"
#include "ui/AppInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

using namespace zelvo;
using namespace zelvo::test;
using zelvo::ui::AppInstance;
namespace fs = std::filesystem;

namespace {

fs::path filmAt(const fs::path& to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(makeMovie(MovieSpec{.duration = 1, .audioTracks = 0}), to);
    return to;
}

QUrl urlOf(const fs::path& p)
{
    return QUrl::fromLocalFile(QString::fromStdString(p.string()));
}

} // namespace

class InstanceTest : public QObject {
    Q_OBJECT

    TempDir dir;
    QProcess daemon;

private slots:
    void initTestCase()
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {"--session", "--nofork", "--print-address=1",
                      "--address=unix:path=" + QString::fromStdString((dir / "bus").string())});
        QVERIFY2(daemon.waitForReadyRead(5000), "dbus-daemon did not start");
        qputenv("DBUS_SESSION_BUS_ADDRESS", daemon.readLine().trimmed());
    }
    void cleanupTestCase()
    {
        daemon.kill();
        daemon.waitForFinished();
    }

    void secondLaunchHandsItsFilmsToTheFirst()
    {
        Site site;
        auto model = site.model();
        AppInstance first;
        QCOMPARE(first.claim({}), AppInstance::Outcome::First);
        QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(ui::appId)));
        QObject::connect(&first, &AppInstance::opened, model.get(),
                         [&](const QList<QUrl>& films) { model->addFiles(films); });
        QSignalSpy activated(&first, &AppInstance::activated);

        const fs::path opened = filmAt(dir / "opened.mov");
        QCoro::waitFor(model->openAsync(urlOf(opened)));
        QCOMPARE(model->film()->file(), urlOf(opened));
        filmAt(dir / "films" / "一.mov");
        filmAt(dir / "films" / "two.mov");

        QProcess second;
        second.setWorkingDirectory(QString::fromStdString((dir / "films").string()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Its log and settings go to a home of its own.
        const QString home = QString::fromStdString((dir / "home").string());
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/.config");
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + "/.local/state");
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + "/.cache");
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + "/.local/share");
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(ZELVO_UPLOADER_PATH), {QStringLiteral("一.mov"), QStringLiteral("two.mov")});
        // Its call is answered by this process's event loop, so wait in it.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QVERIFY(activated.count() >= 1);
        QTRY_COMPARE_WITH_TIMEOUT(model->film()->films().count(), 3, 20000);
        QVERIFY(model->film()->films().at(0).file == opened);
        QVERIFY(model->film()->films().at(1).file == dir / "films" / "一.mov");
        QVERIFY(model->film()->films().at(2).file == dir / "films" / "two.mov");
        QVERIFY(model->film()->file().isEmpty());

        // Handed over again: a film already in the list is not added twice.
        emit first.opened({urlOf(dir / "films" / "two.mov")});
        QTest::qWait(200);
        QTRY_VERIFY(!model->busy());
        QCOMPARE(model->film()->films().count(), 3);
    }
};

QTEST_GUILESS_MAIN(InstanceTest)
#include "InstanceTest.moc"
