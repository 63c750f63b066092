// An upload that an earlier run left unfinished: after sign-in the model
// opens it as it was and says how much is on the site; start sends only the
// parts the site has not acknowledged; dropping it sends the abort.
#include <filesystem>

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include "ModelFixture.h"
#include "support/MovieFixtures.h"

using namespace zelvo;
using namespace zelvo::test;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kPart = 65536;
const std::string kVersion = "/projects/p1/versions/v7";

// A movie of a few parts, and the journal a run killed after its first
// acknowledged part would have left.
Journal leftBehind(Site& site, const std::string& account)
{
    fs::path film = site.dir / "长夜.mov";
    fs::copy_file(makeMovie(MovieSpec{.width = 320, .height = 180, .duration = 1, .videoBitrate = "2M"}), film);
    Journal j = newJournal(site.server->base(), account, film, JobOptions{"p1", "长夜 终版", {}, true});
    j.upload = UploadInProgress{"source", kVersion, "up1", kPart, static_cast<std::int64_t>(fs::file_size(film)),
                                0, 0, {PartDone{1, "e1"}}};
    site.journals().save(j);
    return j;
}

void acceptParts(Site& site)
{
    site.creatorWithProjects(R"([{"id":"p1","title":"长夜","fps":24},{"id":"p2","title":"短昼","fps":25}])");
    site.server->on("PUT", site.api(kVersion + "/part"), [](const Recorded& r) {
        std::string n = r.target.substr(r.target.rfind('=') + 1);
        return Reply::json(200, R"({"partNumber":)" + n + R"(,"etag":"e)" + n + "\"}");
    });
    site.server->on("POST", site.api(kVersion + "/complete"), Reply::json(200, R"({"id":"v7","number":3})"));
    site.server->on("POST", site.api(kVersion + "/abort"), Reply::json(200, "{}"));
    site.server->on("PUT", site.api(kVersion + "/poster"), Reply::json(200, "{}"));
}

} // namespace

class ResumeTest : public QObject {
    Q_OBJECT

private slots:
    void offersTheUnfinishedUploadAndContinuesIt()
    {
        Site site;
        acceptParts(site);
        Journal earlier = leftBehind(site, "lin@example.com");
        auto m = site.model();
        site.signIn(*m);

        QCOMPARE(m->file().toLocalFile().toStdString(), earlier.source);
        QCOMPARE(m->projectId(), QStringLiteral("p1"));
        QCOMPARE(m->name(), QStringLiteral("长夜 终版"));
        QVERIFY(m->rawOriginal());
        QCOMPARE(m->unfinished(), QStringLiteral("上次没传完，栎映台上已有 65.5 KB，开始后接着传"));

        m->start();
        QSignalSpy ended(m.get(), &Model::uploadFinished);
        QVERIFY(ended.wait(20000));
        QCOMPARE(m->error(), QString());
        QVERIFY(!m->resultValue().isNull());

        // No new version, and part 1 is not sent again.
        QVERIFY(site.server->requests("POST", site.api("/projects/p1/versions")).empty());
        auto parts = site.server->requests("PUT", site.api(kVersion + "/part"));
        const std::int64_t count = (earlier.upload->size + kPart - 1) / kPart;
        QCOMPARE(static_cast<std::int64_t>(parts.size()), count - 1);
        QVERIFY(parts.front().target.ends_with("&part=2"));
        auto done = nlohmann::json::parse(site.server->requests("POST", site.api(kVersion + "/complete")).at(0).body);
        QCOMPARE(static_cast<std::int64_t>(done["parts"].size()), count);
        QCOMPARE(done["parts"][0]["etag"].get<std::string>(), std::string("e1"));
        QVERIFY(site.journals().list().empty());
        QCOMPARE(m->unfinished(), QString());
    }

    void dropSendsTheAbortAndForgetsIt()
    {
        Site site;
        acceptParts(site);
        leftBehind(site, "lin@example.com");
        auto m = site.model();
        site.signIn(*m);
        QVERIFY(!m->unfinished().isEmpty());

        QCoro::waitFor(m->dropUnfinishedAsync());
        QCOMPARE(site.server->requests("POST", site.api(kVersion + "/abort")).size(), 1u);
        QVERIFY(site.journals().list().empty());
        QCOMPARE(m->unfinished(), QString());
        QVERIFY(site.server->requests("PUT", site.api(kVersion + "/part")).empty());
    }

    void anotherAccountsUploadIsNotOffered()
    {
        Site site;
        acceptParts(site);
        leftBehind(site, "someone@example.com");
        auto m = site.model();
        site.signIn(*m);
        QVERIFY(m->file().isEmpty());
        QCOMPARE(m->unfinished(), QString());
        QCOMPARE(site.journals().list().size(), 1u);
    }
};

QTEST_MAIN(ResumeTest)
#include "ResumeTest.moc"
