// Uploads that earlier runs left unfinished: after sign-in the model lists
// every one of the account, opens the newest as it was and says how much is
// on the site; start sends only the parts the site has not acknowledged, and
// asks first when the choices differ; dropping one sends its abort.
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

// Must equal the partSize in the site's answer in acceptParts. With part 1 acknowledged it also
// fixes the size shown to the user: 65536 bytes read as "65.5 KB", counted in thousands.
constexpr std::int64_t kPart = 65536;
// Kept without the API prefix because the journal stores it in this form; routes and request
// lookups add the prefix through site.api().
const std::string kVersion = "/projects/p1/versions/v7";

// A movie of a few parts, and the journal a run killed after its first
// acknowledged part would have left.
Journal leftBehind(Site& site, const std::string& account, const std::string& name = "长夜.mov",
                   const std::string& projectId = "p1")
{
    fs::path film = site.dir / name;
    // Two megabits over one second come to roughly 250 KB, about four parts. The film has to be
    // larger than kPart, or nothing would be left to send after part 1. copy_file throws when the
    // target exists, so a second call on the same site needs another name.
    fs::copy_file(makeMovie(MovieSpec{.width = 320, .height = 180, .duration = 1, .videoBitrate = "2M"}), film);
    Journal j = newJournal(site.server->base(), account, film, JobOptions{projectId, "长夜 终版", {}, true});
    // The upload path is kVersion whatever projectId says, so an upload chosen for p2 still sends
    // its parts and its abort to the p1 route. The size is that of the copied film, from which the
    // expected part count is worked out later.
    j.upload = UploadInProgress{
        "source", kVersion, "up1", kPart, static_cast<std::int64_t>(fs::file_size(film)), 0, 0, {PartDone{1, "e1"}}};
    site.journals().save(j);
    return j;
}

void acceptParts(Site& site)
{
    site.creatorWithProjects(R"([{"id":"p1","title":"长夜","fps":24},{"id":"p2","title":"短昼","fps":25}])");
    // Takes the digits after the last '=', so the part number has to be the last query parameter.
    // Part 3 is answered with etag "e3", the same pattern as the "e1" already in the journal.
    site.server->on("PUT", site.api(kVersion + "/part"), [](const Recorded& r) {
        std::string n = r.target.substr(r.target.rfind('=') + 1);
        return Reply::json(200, R"({"partNumber":)" + n + R"(,"etag":"e)" + n + "\"}");
    });
    site.server->on("POST", site.api(kVersion + "/complete"), Reply::json(200, R"({"id":"v7","number":3})"));
    site.server->on("POST", site.api(kVersion + "/abort"), Reply::json(200, "{}"));
    site.server->on("PUT", site.api(kVersion + "/poster"), Reply::json(200, "{}"));
    // A new upload gets the same version path but the upload id up2, so its parts land on the
    // route above. Tests tell a fresh start from a continued one by this POST and by whether part
    // 1 is sent.
    site.server->on("POST", site.api("/projects/p1/versions"),
                    Reply::json(200, R"({"versionId":"v7","uploadId":"up2","partSize":65536})"));
}

// Makes `j` look saved an hour earlier than anything saved since.
void earlier(Site& site, const Journal& j)
{
    // Moves the file's modification time instead of waiting between saves, so that two journals
    // written within the same moment still have a definite order.
    fs::path file = site.journals().journals() / (j.id + ".json");
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
}

} // namespace

// Each test builds its own Site, hence its own folder, journals and settings. Journals and routes
// must be in place before signIn, because signing in is what looks for unfinished uploads.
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

        // Nothing was opened by hand: the film, project, name and raw choice all come from the
        // journal during sign-in.
        QCOMPARE(m->film()->file().toLocalFile().toStdString(), earlier.source);
        QCOMPARE(m->film()->projectId(), QStringLiteral("p1"));
        QCOMPARE(m->film()->name(), QStringLiteral("长夜 终版"));
        QVERIFY(m->film()->rawOriginal());
        QCOMPARE(m->resume()->line(), QStringLiteral("上次没传完，栎映台上已有 65.5 KB，开始后接着传"));

        m->start();
        QSignalSpy ended(m->run(), &UploadRun::finished);
        QVERIFY(ended.wait(20000));
        QCOMPARE(m->error(), QString());
        QVERIFY(!m->run()->resultValue().isNull());

        // No new version, and part 1 is not sent again.
        QVERIFY(site.server->requests("POST", site.api("/projects/p1/versions")).empty());
        auto parts = site.server->requests("PUT", site.api(kVersion + "/part"));
        // Rounds up, since the last part may be short: 200000 bytes give (200000 + 65535) / 65536
        // = 4 parts, of which 3 remain to be sent.
        const std::int64_t count = (earlier.upload->size + kPart - 1) / kPart;
        QCOMPARE(static_cast<std::int64_t>(parts.size()), count - 1);
        // Parts go several at once, in any order: each of 2… once.
        QSet<QString> sent;
        for (const auto& put : parts)
            sent.insert(QString::fromStdString(put.target.substr(put.target.rfind("&part=") + 6)));
        // As many distinct numbers as requests means no part went twice.
        QCOMPARE(static_cast<std::int64_t>(sent.size()), count - 1);
        QVERIFY(!sent.contains(QStringLiteral("1")));
        auto done = nlohmann::json::parse(site.server->requests("POST", site.api(kVersion + "/complete")).at(0).body);
        // The completing request names all parts, including the one known only from the journal,
        // whose etag must survive the restart.
        QCOMPARE(static_cast<std::int64_t>(done["parts"].size()), count);
        QCOMPARE(done["parts"][0]["etag"].get<std::string>(), std::string("e1"));
        QVERIFY(site.journals().list().empty());
        QCOMPARE(m->resume()->line(), QString());
    }

    void dropSendsTheAbortAndForgetsIt()
    {
        Site site;
        acceptParts(site);
        leftBehind(site, "lin@example.com");
        auto m = site.model();
        site.signIn(*m);
        QVERIFY(!m->resume()->line().isEmpty());

        QCoro::waitFor(m->dropUnfinishedAsync());
        QCOMPARE(site.server->requests("POST", site.api(kVersion + "/abort")).size(), 1u);
        QVERIFY(site.journals().list().empty());
        QCOMPARE(m->resume()->line(), QString());
        QVERIFY(site.server->requests("PUT", site.api(kVersion + "/part")).empty());
    }

    void everyUnfinishedUploadOfTheAccountIsListed()
    {
        Site site;
        acceptParts(site);
        Journal first = leftBehind(site, "lin@example.com", "长夜.mov", "p1");
        // Without this the two journals could carry nearly equal times, and which one counts as
        // newest would be left to chance.
        earlier(site, first);
        Journal second = leftBehind(site, "lin@example.com", "短昼.mov", "p2");
        // Saved last, so it would head the list if the account were not checked.
        leftBehind(site, "someone@example.com", "别人的.mov", "p1");
        auto m = site.model();
        site.signIn(*m);

        QVariantList listed = m->resume()->uploads();
        QCOMPARE(listed.size(), 2);
        QVariantMap newest = listed[0].toMap(), older = listed[1].toMap();
        QCOMPARE(newest["id"].toString().toStdString(), second.id);
        QCOMPARE(newest["fileName"].toString(), QStringLiteral("短昼.mov"));
        // The journal was given only the id p2; this title is the one in the site's project list.
        QCOMPARE(newest["project"].toString(), QStringLiteral("短昼"));
        QVERIFY(newest["opened"].toBool());
        QCOMPARE(older["fileName"].toString(), QStringLiteral("长夜.mov"));
        QCOMPARE(older["onSite"].toString(), QStringLiteral("65.5 KB"));
        QVERIFY(!older["opened"].toBool());

        // The older one opens as it was; dropping the other sends its abort.
        QCoro::waitFor(m->resumeUnfinishedAsync(older["id"].toString()));
        QCOMPARE(m->film()->file().toLocalFile().toStdString(), first.source);
        QCOMPARE(m->film()->projectId(), QStringLiteral("p1"));
        // Opening the older upload leaves the order alone: it is still at index 1 and only its
        // flag changes.
        QVERIFY(m->resume()->uploads()[1].toMap()["opened"].toBool());
        QCoro::waitFor(m->dropUnfinishedAsync(newest["id"].toString()));
        // This is the p2 upload's abort; it arrives here because leftBehind gives every journal
        // the same version path.
        QCOMPARE(site.server->requests("POST", site.api(kVersion + "/abort")).size(), 1u);
        QCOMPARE(m->resume()->uploads().size(), 1);
        QCOMPARE(site.journals().list().size(), 2u); // the opened one and someone else's
        QVERIFY(!m->resume()->line().isEmpty());
    }

    // Qt Test runs the function of the same name without "_data" once for each row.
    void startWithOtherChoicesAsksFirst_data()
    {
        QTest::addColumn<bool>("startOver");
        QTest::newRow("continue as it was") << false;
        QTest::newRow("start over") << true;
    }

    void startWithOtherChoicesAsksFirst()
    {
        QFETCH(bool, startOver);
        Site site;
        acceptParts(site);
        leftBehind(site, "lin@example.com");
        auto m = site.model();
        site.signIn(*m);
        // Baseline taken after sign-in, whose own requests would otherwise be counted.
        const std::size_t before = site.server->requests().size();
        m->film()->setName("别的名字");
        m->film()->setRawOriginal(false);

        m->start();
        // start() returns with no run under way and leaves the decision to startOverAsync or
        // continueAsItWas.
        QVERIFY(!m->run()->running());
        QCOMPARE(m->resume()->mismatch(), QStringLiteral("版本名：上次是“长夜 终版”，这次是“别的名字”\n"
                                                         "原画：上次是直接上传原文件，这次是转码后上传"));
        QCOMPARE(site.server->requests().size(), before);

        // Attached before the choice, because waitFor spins the event loop and the upload may
        // finish inside it.
        QSignalSpy ended(m->run(), &UploadRun::finished);
        if (startOver)
            QCoro::waitFor(m->startOverAsync());
        else
            m->continueAsItWas();
        QCOMPARE(m->resume()->mismatch(), QString());
        // wait() only notices a signal still to come, so it would time out if the run had already
        // ended.
        if (ended.isEmpty())
            QVERIFY(ended.wait(20000));
        QCOMPARE(m->error(), QString());
        QVERIFY(!m->run()->resultValue().isNull());
        auto starts = site.server->requests("POST", site.api("/projects/p1/versions"));
        auto aborts = site.server->requests("POST", site.api(kVersion + "/abort"));
        auto parts = site.server->requests("PUT", site.api(kVersion + "/part"));
        QSet<int> sentParts;
        for (const auto& put : parts)
            sentParts.insert(std::stoi(put.target.substr(put.target.rfind("&part=") + 6)));
        if (startOver) {
            QCOMPARE(aborts.size(), 1u);
            QCOMPARE(starts.size(), 1u);
            // The film on disk is a .mov; with the raw choice off, the version is announced as
            // .mp4.
            QCOMPARE(nlohmann::json::parse(starts[0].body)["name"].get<std::string>(), std::string("别的名字.mp4"));
            QVERIFY(sentParts.contains(1)); // parts go several at once, in any order
        } else {
            // Continuing drops the edits made above and puts the journal's choices back in the
            // film.
            QCOMPARE(m->film()->name(), QStringLiteral("长夜 终版"));
            QVERIFY(m->film()->rawOriginal());
            QVERIFY(starts.empty());
            QVERIFY(aborts.empty());
            QVERIFY(!sentParts.contains(1)); // acknowledged before: never sent again
            QVERIFY(sentParts.contains(2));
        }
        QVERIFY(site.journals().list().empty());
        QVERIFY(m->resume()->uploads().isEmpty());
    }

    void anotherAccountsUploadIsNotOffered()
    {
        Site site;
        acceptParts(site);
        leftBehind(site, "someone@example.com");
        auto m = site.model();
        site.signIn(*m);
        QVERIFY(m->film()->file().isEmpty());
        QCOMPARE(m->resume()->line(), QString());
        // The store lists journals of every account, so the model does the filtering, and the
        // other person's upload stays on disk.
        QCOMPARE(site.journals().list().size(), 1u);
    }
};

// Supplies main() with the application object that the event loop needs. The .moc include has to
// follow, because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(ResumeTest)
#include "ResumeTest.moc"
