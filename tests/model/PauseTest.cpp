// The window's pause and speed limit on real uploads to an in-process site:
// what the site receives, and which of this process's connections to it are
// open (the kernel's socket table says).
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include "ModelFixture.h"
#include "support/MovieFixtures.h"

using namespace zelvo;
using namespace zelvo::test;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kPartSize = 100000;

// Connections established to `port` on 127.0.0.1, from this side.
int openConnectionsTo(int port)
{
    int open = 0;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = remote.find(':');
        if (colon != std::string::npos && std::stoi(remote.substr(colon + 1), nullptr, 16) == port && state == "01")
            ++open;
    }
    return open;
}

// An answer after which the connection closes, so that every connection
// open to the site is a request under way (none waits idle to be reused).
Reply closing(std::string body)
{
    Reply r = Reply::json(200, std::move(body));
    r.headers = {{"Connection", "close"}};
    return r;
}

// A site that takes parts of any number, each acknowledged with its own
// number, and counts how often each part arrived whole.
struct PartSite {
    Site site;
    std::mutex mutex;
    std::map<int, int> arrived;

    PartSite()
    {
        site.server->on("GET", site.api("/account/me"), closing(meJson("approved")));
        site.server->on("GET", site.api("/projects"), closing(R"([{"id":"p1","title":"长夜","fps":24}])"));
        site.server->on("POST", site.api("/projects/p1/versions"),
                        closing(R"({"versionId":"v7","uploadId":"up1","partSize":)" + std::to_string(kPartSize) + "}"));
        site.server->on("PUT", site.api("/projects/p1/versions/v7/part"), [this](const Recorded& r) {
            const int n = std::stoi(r.target.substr(r.target.find("part=") + 5));
            std::lock_guard lock(mutex);
            ++arrived[n];
            return closing(R"({"partNumber":)" + std::to_string(n) + R"(,"etag":"e)" + std::to_string(n) + R"("})");
        });
        site.server->on("POST", site.api("/projects/p1/versions/v7/complete"), closing(R"({"id":"v7","number":3})"));
        site.server->on("POST", site.api("/projects/p1/versions/v7/abort"), closing("{}"));
        site.server->on("PUT", site.api("/projects/p1/versions/v7/poster"), closing("{}"));
    }

    std::size_t partRequests() const
    {
        return site.server->requests("PUT", site.api("/projects/p1/versions/v7/part")).size();
    }
    std::map<int, int> times()
    {
        std::lock_guard lock(mutex);
        return arrived;
    }

    // A film of about `parts` parts, sent untouched.
    QUrl film(int parts)
    {
        const fs::path to = site.dir / "film.mp4";
        fs::copy_file(makeMovie(MovieSpec{.width = 320, .height = 180, .duration = 1, .container = "mp4"}), to);
        std::ofstream out(to, std::ios::binary | std::ios::app);
        const std::string pad(static_cast<std::size_t>(parts * kPartSize), 'z');
        out.write(pad.data(), static_cast<std::streamsize>(pad.size()));
        return QUrl::fromLocalFile(QString::fromStdString(to.string()));
    }

    std::unique_ptr<Model> ready(const QUrl& file)
    {
        auto m = site.model();
        site.signIn(*m);
        QCoro::waitFor(m->openAsync(file));
        m->film()->setRawOriginal(true);
        m->film()->setPicked({});
        return m;
    }

    // The parts the journal of the upload under way holds as acknowledged
    // (read from its file: the store lists no upload that is running).
    std::set<std::int64_t> acknowledged() const
    {
        std::set<std::int64_t> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(site.journals().journals(), ec)) {
            if (entry.path().extension() != ".json")
                continue;
            std::ifstream in(entry.path());
            const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
            if (j.is_object() && j.contains("upload") && j["upload"].is_object())
                for (const nlohmann::json& p : j["upload"].value("parts", nlohmann::json::array()))
                    out.insert(p.value("partNumber", std::int64_t{0}));
        }
        return out;
    }
};

void waitUntilEnded(Model& m, int ms = 30000)
{
    if (m.run()->running()) {
        QSignalSpy ended(m.run(), &UploadRun::finished);
        QVERIFY(ended.wait(ms));
    }
}

} // namespace

class PauseTest : public QObject {
    Q_OBJECT

private slots:
    // Pause closes every connection at once and sends nothing while it
    // lasts; continue sends what is missing, and no acknowledged part again.
    void pauseClosesTheConnectionsAndContinueResendsNothing()
    {
        PartSite s;
        auto m = s.ready(s.film(16));
        m->link()->setLimited(true);
        m->link()->setLimitMB(0.3);
        m->start();
        QTRY_VERIFY_WITH_TIMEOUT(s.partRequests() >= 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(openConnectionsTo(s.site.server->port()) > 0, 5000);

        m->link()->pause();
        QVERIFY(m->link()->paused());
        QTRY_COMPARE_WITH_TIMEOUT(openConnectionsTo(s.site.server->port()), 0, 2000);
        const std::size_t requestsPaused = s.partRequests();
        const std::set<std::int64_t> before = s.acknowledged();
        QTest::qWait(1500);
        QCOMPARE(s.partRequests(), requestsPaused);
        QCOMPARE(openConnectionsTo(s.site.server->port()), 0);
        QVERIFY(m->run()->running());
        QVERIFY2(before.size() < 17, "every part went before the pause");

        m->link()->setLimited(false);
        m->link()->resume();
        waitUntilEnded(*m);
        QVERIFY(!m->run()->resultValue().isNull());
        QVERIFY(!m->link()->paused());
        const std::map<int, int> times = s.times();
        for (std::int64_t n : before)
            QCOMPARE(times.at(static_cast<int>(n)), 1);
    }

    // The limit changed in the window applies to the upload under way:
    // lifted, a transfer that would take half a minute ends at once.
    void aLimitChangedWhileRunningTakesEffect()
    {
        PartSite s;
        auto m = s.ready(s.film(30));
        m->link()->setLimited(true);
        m->link()->setLimitMB(0.1); // 3 MB: half a minute
        const auto began = std::chrono::steady_clock::now();
        m->start();
        QTRY_VERIFY_WITH_TIMEOUT(s.partRequests() >= 1, 20000);
        m->link()->setLimited(false);
        waitUntilEnded(*m);
        QVERIFY(!m->run()->resultValue().isNull());
        QVERIFY(std::chrono::steady_clock::now() - began < std::chrono::seconds(20));
    }

    // The choices are remembered; the daytime limit is a timetable from
    // 08:00 to 19:00, and one connection is one part after another.
    void theLinkSettingsAreRemembered()
    {
        Site site;
        {
            auto m = site.model();
            m->link()->setLimited(true);
            m->link()->setLimitMB(1.5);
            m->link()->setDaytimeOnly(true);
            m->link()->setConnections(1);
        }
        auto m = site.model();
        QVERIFY(m->link()->limited());
        QCOMPARE(m->link()->limitMB(), 1.5);
        QVERIFY(m->link()->daytimeOnly());
        QCOMPARE(m->link()->limitText(), QStringLiteral("08:00–19:00 限速 1.5 MB/s"));
        const std::shared_ptr<LinkControl> link = m->link()->control();
        QCOMPARE(link->connections(), 1);
        const RateSchedule rate = link->rate();
        QCOMPARE(rate.at(7 * 60 + 59), std::nullopt);
        QCOMPARE(rate.at(8 * 60), std::optional<std::int64_t>(1'500'000));
        QCOMPARE(rate.at(18 * 60 + 59), std::optional<std::int64_t>(1'500'000));
        QCOMPARE(rate.at(19 * 60), std::nullopt);
    }

    // Quit while paused: the upload is kept as by any interruption, and the
    // next run offers it paused — under way, sending nothing until "继续".
    void quitWhilePausedIsOfferedPausedNextTime()
    {
        PartSite s;
        const QUrl file = s.film(12);
        {
            auto m = s.ready(file);
            // The job ends as a quit leaves it: kept for the next run.
            m->setJobRunner([](const ZelvoAPI& api, Journal& journal, const JournalStore& store, const MediaInfo& info,
                               const JobEventFn& events, std::stop_token stop, const JobHooks& hooks) {
                JobHooks quitting = hooks;
                quitting.interrupted = [] { return true; };
                return runJob(api, journal, store, info, events, stop, quitting);
            });
            m->link()->setLimited(true);
            m->link()->setLimitMB(0.3);
            m->start();
            QTRY_VERIFY_WITH_TIMEOUT(!s.acknowledged().empty(), 20000);
            m->link()->pause();
            // The process ends here: the model never sees its upload end.
            m->cancel();
        }
        // Listed once the job has let go of its work folder.
        QTRY_COMPARE_WITH_TIMEOUT(s.site.journals().list().size(), std::size_t(1), 10000);
        const std::set<std::int64_t> before = s.acknowledged();
        QVERIFY(!before.empty());
        const std::size_t requestsBefore = s.partRequests();

        auto m = s.site.model();
        s.site.signIn(*m);
        QCOMPARE(m->film()->file(), file);
        QVERIFY(m->run()->running());
        QVERIFY(m->link()->paused());
        QTest::qWait(1500);
        QCOMPARE(s.partRequests(), requestsBefore);
        QCOMPARE(s.acknowledged(), before);
        QCOMPARE(openConnectionsTo(s.site.server->port()), 0);

        m->link()->setLimited(false);
        m->link()->resume();
        waitUntilEnded(*m);
        QVERIFY(!m->run()->resultValue().isNull());
        const std::map<int, int> times = s.times();
        for (std::int64_t n : before)
            QCOMPARE(times.at(static_cast<int>(n)), 1);
    }
};

QTEST_MAIN(PauseTest)
#include "PauseTest.moc"
