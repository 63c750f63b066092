// The model's uploads on a metered connection and on battery: a real upload
// to an in-process site waits before its first part while the stand-in
// NetworkManager says metered, with the line and the announcement; "仍然上传"
// lets it go for this once; it goes on by itself once unmetered; the
// switches are remembered, and turned off nothing waits.
#include <QSignalSpy>
#include <QTest>

#include "ModelFixture.h"
#include "support/MovieFixtures.h"
#include "support/StandInSystemBus.h"

using namespace zelvo;
using namespace zelvo::test;
namespace fs = std::filesystem;

namespace {

QUrl film(const Site& site)
{
    const fs::path to = site.dir / "film.mov";
    fs::copy_file(makeMovie(MovieSpec{.duration = 1}), to, fs::copy_options::overwrite_existing);
    return QUrl::fromLocalFile(QString::fromStdString(to.string()));
}

std::unique_ptr<Model> readyToUpload(Site& site)
{
    site.acceptUploads();
    auto m = site.model();
    site.signIn(*m);
    QCoro::waitFor(m->openAsync(film(site)));
    m->film()->setRawOriginal(true);
    m->film()->setPicked({});
    m->film()->setProjectId("p1");
    return m;
}

std::size_t parts(const Site& site)
{
    return site.server->requests("PUT", site.api("/projects/p1/versions/v7/part")).size();
}

} // namespace

class HoldsTest : public QObject {
    Q_OBJECT

private slots:
    void meteredHoldsTheUploadUntilSentAnywayOrUnmetered()
    {
        StandInSystemBus system;
        system.setMetered(1);
        for (bool anyway : {true, false}) {
            Site site;
            auto m = readyToUpload(site);
            QVERIFY(m->holds()->notOnMetered()); // on unless turned off
            m->holds()->watch();
            QTRY_VERIFY(m->holds()->uploadsHeld());
            QVERIFY(m->holds()->heldLine().contains("按流量计费"));
            QSignalSpy said(m->holds(), &NetworkHolds::said);
            m->start();
            QVERIFY(m->run()->running());
            QTest::qWait(500);
            QCOMPARE(parts(site), 0u);
            if (anyway) {
                m->holds()->sendAnyway();
            } else {
                system.setMetered(2);
                QTRY_VERIFY(said.count() >= 1);
                QCOMPARE(said.last().at(0).toString(), QStringLiteral("上传继续"));
            }
            QSignalSpy ended(m->run(), &UploadRun::finished);
            QVERIFY(ended.wait(20000));
            QVERIFY(m->run()->result().has_value());
            QCOMPARE(parts(site), 1u);
            QVERIFY(m->holds()->heldLine().isEmpty());
            system.setMetered(1); // for the next round
        }
    }

    void theSwitchesAreRememberedAndOffHoldsNothing()
    {
        Site site;
        {
            auto m = readyToUpload(site);
            QVERIFY(!m->holds()->notOnBattery());
            m->holds()->apply({true, true});
            QVERIFY(m->holds()->uploadsHeld());
            m->holds()->setNotOnMetered(false);
            QVERIFY(!m->holds()->uploadsHeld());
            QVERIFY(m->holds()->heldLine().isEmpty());
            m->holds()->setNotOnBattery(true);
            QVERIFY(m->holds()->heldLine().contains("电池"));
        }
        auto again = site.model();
        QVERIFY(!again->holds()->notOnMetered());
        QVERIFY(again->holds()->notOnBattery());
    }
};

QTEST_GUILESS_MAIN(HoldsTest)
#include "HoldsTest.moc"
