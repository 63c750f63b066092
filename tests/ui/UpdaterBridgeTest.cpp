// The updater as the window sees it: its values arrive on the main thread
// from the worker that runs the blocking check and install.
#include "ui/UpdaterBridge.h"
#include "support/TestServer.h"
#include "update/Updater.h"

#include <QSignalSpy>
#include <QTest>

using zelvo::test::Reply;
using zelvo::test::TestServer;

class UpdaterBridgeTest : public QObject {
    Q_OBJECT

    static zelvo::Updater::Environment environment()
    {
        zelvo::Updater::Environment env;
        env.currentBuild = 12;
        env.runningBundle = [] { return std::optional<std::filesystem::path>(); };
        return env;
    }

private slots:
    void offersANewerReleaseThenReportsAFailedInstall()
    {
        TestServer site;
        site.on("GET", "/zelvo-app/latest.json",
                Reply::json(200, R"({"version":"1.4.0","build":13,"notes":"更快的转码","zip":"a.zip","sha256":"00"})"));
        zelvo::Updater updater(environment());
        zelvo::ui::UpdaterBridge bridge(updater);
        QVERIFY(!bridge.available().isValid());

        bridge.check(QString::fromStdString(site.base()));
        QTRY_VERIFY(bridge.available().isValid());
        const QVariantMap release = bridge.available().toMap();
        QCOMPARE(release.value("version").toString(), QStringLiteral("1.4.0"));
        QCOMPARE(release.value("notes").toString(), QStringLiteral("更快的转码"));
        QCOMPARE(bridge.state(), QString());
        QVERIFY(!bridge.working());

        // Outside an installed bundle the installer stops with a message; the
        // offer stays so the banner can try again.
        bridge.install(QString::fromStdString(site.base()));
        QTRY_VERIFY(!bridge.state().isEmpty() && !bridge.working());
        QVERIFY(bridge.available().isValid());
    }

    void anAddressThatDoesNotParseAsksNothing()
    {
        TestServer site;
        zelvo::Updater updater(environment());
        zelvo::ui::UpdaterBridge bridge(updater);
        bridge.check(QStringLiteral("ftp://example.com"));
        bridge.install(QStringLiteral("not a site"));
        QTest::qWait(200);
        QVERIFY(site.requests().empty());
        QVERIFY(!bridge.available().isValid());
        QCOMPARE(bridge.state(), QString());
    }
};

QTEST_GUILESS_MAIN(UpdaterBridgeTest)

#include "UpdaterBridgeTest.moc"
