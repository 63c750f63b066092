// A list of films in the model: a folder opened as a list (a film that cannot
// be measured shown as unfit, files that are not films counted), a film
// removed, the list sent one film after another with a result and a word per
// film, a failed film not stopping the rest, cancel stopping one film or all,
// the watched folder whose finished films join the list and go up once, and a
// record of films made that cannot be written said in the window.
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <QSignalSpy>
#include <QTest>

#include "ModelFixture.h"
#include "common/Errors.h"
#include "job/UploadedRecord.h"
#include "model/RememberedList.h"
#include "service/Errors.h"
#include "support/MovieFixtures.h"

using namespace zelvo;
using namespace zelvo::test;
namespace fs = std::filesystem;

namespace {

QUrl urlOf(const fs::path& p)
{
    return QUrl::fromLocalFile(QString::fromStdString(p.string()));
}

fs::path filmAt(const fs::path& to, double seconds)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(makeMovie(MovieSpec{.duration = seconds, .audioTracks = 0}), to);
    return to;
}

std::unique_ptr<Model> signedInModel(Site& site)
{
    site.creatorWithProjects(R"([{"id":"p1","title":"长夜","fps":24}])");
    auto m = site.model();
    site.signIn(*m);
    m->film()->setProjectId("p1");
    return m;
}

void waitUntilEnded(Model& m)
{
    if (m.run()->running()) {
        QSignalSpy ended(m.run(), &UploadRun::finished);
        QVERIFY(ended.wait(20000));
    }
}

// Where the films of these tests go: the signed-in account's project p1.
UploadTarget target(Site& site)
{
    return UploadTarget{site.server->base(), "lin@example.com", "p1"};
}

QString role(Model& m, int row, const char* name)
{
    FilmList& films = m.film()->films();
    return films.data(films.index(row), films.roleNames().key(name)).toString();
}

// Stands in for the job: each film's name in the order begun; "b.mov"
// fails; with `hold` each film waits until it is stopped.
struct ScriptedJobs {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<std::string> begun;
    bool hold = false;
    int netDownFor = 0; // tries of net.mov that find no network

    Model::JobRunner runner()
    {
        return [this](const ZelvoAPI&, Journal& journal, const JournalStore&, const MediaInfo&, const JobEventFn&,
                      std::stop_token stop, const JobHooks&) {
            const std::string name = fs::path(journal.source).filename().string();
            std::unique_lock lock(mutex);
            begun.push_back(name);
            changed.notify_all();
            if (hold && !changed.wait(lock, stop, [] { return false; }))
                throw CancelledError();
            if (name == "b.mov")
                throw AppError("服务器返回 500");
            if (name == "net.mov" && std::count(begun.begin(), begun.end(), name) <= netDownFor)
                throw TransportError(7, "Couldn't connect to server");
            const int n = static_cast<int>(begun.size());
            return JobResult{VersionInfo{"v" + std::to_string(n), n}, {}, {}};
        };
    }
    std::size_t begunCount()
    {
        std::lock_guard lock(mutex);
        return begun.size();
    }
};

} // namespace

class ListTest : public QObject {
    Q_OBJECT

private slots:
    void aFolderBecomesAListThatIsSentFilmByFilm()
    {
        Site site;
        auto m = signedInModel(site);
        const fs::path folder = site.dir / "dailies";
        const fs::path a = filmAt(folder / "a.mov", 0.5);
        filmAt(folder / "b.mov", 0.6);
        filmAt(folder / "c.mov", 0.7);
        std::ofstream(folder / "broken.mov") << "not a movie";
        std::ofstream(folder / "notes.txt") << "take 3";

        QCoro::waitFor(m->openFilesAsync({urlOf(folder)}));
        QVERIFY(m->film()->listed());
        QCOMPARE(m->film()->films().count(), 4);
        QCOMPARE(m->film()->listNote(), QStringLiteral("跳过了 1 个不是影片的文件"));
        QCOMPARE(role(*m, 0, "name"), QStringLiteral("a.mov"));
        QVERIFY(role(*m, 0, "measures").startsWith(QStringLiteral("320×180")));
        QCOMPARE(role(*m, 1, "unfit"), QString());
        QCOMPARE(role(*m, 2, "name"), QStringLiteral("broken.mov"));
        QVERIFY(!role(*m, 2, "unfit").isEmpty());
        m->removeFilm(3); // c.mov
        QCOMPARE(m->film()->films().count(), 3);

        ScriptedJobs jobs;
        m->setJobRunner(jobs.runner());
        QSignalSpy started(m->run(), &UploadRun::filmStarted);
        QSignalSpy finished(m->run(), &UploadRun::filmFinished);
        QStringList positions;
        connect(m->film(), &FilmDraft::listChanged, [&] {
            if (!m->film()->listPosition().isEmpty())
                positions << m->film()->listPosition();
        });
        m->start();
        waitUntilEnded(*m);

        QCOMPARE(jobs.begun, (std::vector<std::string>{"a.mov", "b.mov"})); // the unfit one is passed over
        QCOMPARE(positions, (QStringList{"第 1 部，共 2 部", "第 2 部，共 2 部"}));
        QCOMPARE(role(*m, 0, "state"), QStringLiteral("done"));
        QCOMPARE(role(*m, 0, "address"), QString::fromStdString(site.server->base()) + "/zelvo/p/p1?v=v1");
        QCOMPARE(role(*m, 1, "state"), QStringLiteral("failed"));
        QCOMPARE(role(*m, 1, "error"), QStringLiteral("服务器返回 500"));
        QCOMPARE(role(*m, 2, "state"), QStringLiteral("waiting"));
        QCOMPARE(started.size(), 2);
        QCOMPARE(started[0][1].toString(), QStringLiteral("开始上传第 1 部，共 2 部：a.mov"));
        QCOMPARE(started[1][1].toString(), QStringLiteral("开始上传第 2 部，共 2 部：b.mov"));
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished[0][1].toString(), QStringLiteral("a.mov 上传完成，V1"));
        QCOMPARE(finished[1][1].toString(), QStringLiteral("b.mov 没有上传：服务器返回 500"));
        QCOMPARE(m->error(), QString());
        QVERIFY(m->run()->resultValue().isNull());
        // The film made is remembered, so a watched folder does not send it again.
        QVERIFY(UploadedRecord(site.dir / "state" / "uploaded.json").contains(a, target(site)));
        QVERIFY(!fs::exists(site.dir / "state" / "list.json"));
    }

    void cancelStopsTheCurrentFilmOrTheWholeList()
    {
        Site site;
        auto m = signedInModel(site);
        const fs::path a = filmAt(site.dir / "a.mov", 0.5), c = filmAt(site.dir / "c.mov", 0.6),
                       d = filmAt(site.dir / "d.mov", 0.7);
        QCoro::waitFor(m->openFilesAsync({urlOf(a), urlOf(c), urlOf(d)}));
        QCOMPARE(m->film()->films().count(), 3);
        ScriptedJobs jobs;
        jobs.hold = true;
        m->setJobRunner(jobs.runner());
        m->start();
        QTRY_COMPARE_WITH_TIMEOUT(jobs.begunCount(), 1u, 10000);
        // The list is remembered while it runs.
        QVERIFY(fs::exists(site.dir / "state" / "list.json"));
        QCOMPARE(m->film()->listRow(), 0);
        m->cancelFilm(0);
        QTRY_COMPARE_WITH_TIMEOUT(jobs.begunCount(), 2u, 10000);
        QTRY_COMPARE(m->film()->listPosition(), QStringLiteral("第 2 部，共 3 部"));
        QCOMPARE(m->film()->listRow(), 1);
        QCOMPARE(role(*m, 0, "state"), QStringLiteral("stopped"));
        // The question about the first film answered once the second began:
        // it stops nothing.
        m->cancelFilm(0);
        QTest::qWait(200);
        QVERIFY(m->run()->running());
        QCOMPARE(role(*m, 1, "state"), QStringLiteral("running"));
        m->cancel();
        waitUntilEnded(*m);
        QCOMPARE(jobs.begun.size(), 2u);
        QCOMPARE(role(*m, 1, "state"), QStringLiteral("stopped"));
        QCOMPARE(role(*m, 2, "state"), QStringLiteral("waiting"));
        QCOMPARE(m->error(), QString()); // a cancel shows no message
        QVERIFY(!fs::exists(site.dir / "state" / "list.json"));
        QCOMPARE(m->film()->listRow(), -1);
        QCOMPARE(m->film()->films().waiting(), 1);
    }

    // What a finished list leaves: removing its films one by one ends with
    // the empty frame, not the film sent last; "完成" (reset) clears it too.
    void aFinishedListEmptiesTheFrame()
    {
        Site site;
        auto m = signedInModel(site);
        const fs::path a = filmAt(site.dir / "a.mov", 0.5);
        const fs::path c = site.dir / "c.mov";
        fs::copy_file(makeMovie(MovieSpec{.width = 1280, .height = 720, .duration = 0.3, .audioTracks = 0}), c);
        QCoro::waitFor(m->openFilesAsync({urlOf(a), urlOf(c)}));
        // The chips offer what the films offer together: only c.mov has room below it.
        QCOMPARE(m->film()->films().offered(), (QVariantList{540}));
        QCOMPARE(m->film()->films().waiting(), 2);
        ScriptedJobs jobs;
        m->setJobRunner(jobs.runner());
        m->start();
        waitUntilEnded(*m);
        QCOMPARE(m->film()->films().waiting(), 0);
        m->removeFilm(1);
        QVERIFY(m->film()->listed());
        m->removeFilm(0);
        QVERIFY(!m->film()->listed());
        QVERIFY(m->film()->file().isEmpty());
        QVERIFY(m->film()->infoValue().isNull());
        QVERIFY(m->film()->thumbUrl().isEmpty());

        QCoro::waitFor(m->openFilesAsync({urlOf(a), urlOf(c)}));
        QVERIFY(m->film()->listed());
        m->reset();
        QVERIFY(!m->film()->listed());
        QVERIFY(m->film()->listNote().isEmpty());
    }

    // A film written into the watched folder in pieces is taken once closed
    // and settled, and goes up once; a film the shared record (the command
    // line's too) already holds as it is now is not sent again.
    void aWatchedFolderSendsEachFinishedFilmOnce()
    {
        Site site;
        auto m = signedInModel(site);
        ScriptedJobs jobs;
        m->setJobRunner(jobs.runner());
        m->setWatchSettle(std::chrono::milliseconds(200));
        const fs::path folder = site.dir / "camera";
        const fs::path old = filmAt(folder / "old.mov", 0.5);
        UploadedFilm made;
        made.address = "https://example.com/old";
        UploadedRecord(site.dir / "state" / "uploaded.json").add(old, *stampOf(old), target(site), made);

        m->setWatch(QString::fromStdString(folder.string()), QStringLiteral("p1"));
        QCOMPARE(m->watch()->folder(), QString::fromStdString(folder.string()));
        QTest::qWait(500); // the watch is under way: new.mov arrives, it was not there before
        QCOMPARE(jobs.begunCount(), 0u);
        std::ifstream source(makeMovie(MovieSpec{.duration = 0.6, .audioTracks = 0}), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
        const fs::path fresh = folder / "new.mov";
        {
            std::ofstream out(fresh, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2)).flush();
            QTest::qWait(400); // longer than the settle time: an open file is not taken
            QCOMPARE(jobs.begunCount(), 0u);
            out.write(bytes.data() + bytes.size() / 2, static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
        }
        QTRY_COMPARE_WITH_TIMEOUT(jobs.begunCount(), 1u, 10000);
        waitUntilEnded(*m);
        QCOMPARE(jobs.begun, (std::vector<std::string>{"new.mov"}));
        QCOMPARE(m->film()->films().count(), 1);
        QCOMPARE(role(*m, 0, "state"), QStringLiteral("done"));
        QVERIFY(UploadedRecord(site.dir / "state" / "uploaded.json").contains(fresh, target(site)));

        // The window opened again watches the same folder: of the films
        // there only the one not in the record goes up.
        m.reset();
        auto again = site.model();
        again->setJobRunner(jobs.runner());
        again->setWatchSettle(std::chrono::milliseconds(200));
        site.signIn(*again);
        QCOMPARE(again->watch()->folder(), QString::fromStdString(folder.string()));
        std::ofstream(fresh, std::ios::binary | std::ios::app).close(); // closed again, unchanged
        QTest::qWait(400);
        filmAt(folder / "third.mov", 0.7);
        QTRY_COMPARE_WITH_TIMEOUT(jobs.begunCount(), 2u, 10000);
        waitUntilEnded(*again);
        QTest::qWait(400);
        QCOMPARE(jobs.begun, (std::vector<std::string>{"new.mov", "third.mov"}));
        QCOMPARE(again->film()->films().count(), 1);
    }

    // More films for the list on the screen ("添加影片…", a drop, another
    // launch): a film opened alone becomes the list's first, and each film is
    // listed once however often, or however, it is named.
    void filmsAddedToTheListAreListedOnce()
    {
        Site site;
        auto m = signedInModel(site);
        const fs::path takes = site.dir / "takes";
        const fs::path a = filmAt(takes / "a.mov", 0.5);
        const fs::path b = filmAt(takes / "b.mov", 0.5);
        const fs::path c = filmAt(takes / "c.mov", 0.5);
        const fs::path d = filmAt(site.dir / "more" / "d.mov", 0.5);
        QCoro::waitFor(m->openAsync(urlOf(a)));
        struct Case {
            const char* what;
            QList<QUrl> added;
            QStringList listed;
        };
        const Case cases[] = {
            {"the opened film again, and one more", {urlOf(a), urlOf(b)}, {"a.mov", "b.mov"}},
            {"one twice, and once more by another spelling",
             {urlOf(b), urlOf(c), urlOf(c), urlOf(takes / "." / "c.mov")},
             {"a.mov", "b.mov", "c.mov"}},
            {"the folder they all came from", {urlOf(takes)}, {"a.mov", "b.mov", "c.mov"}},
            {"a folder and a film in it", {urlOf(site.dir / "more"), urlOf(d)}, {"a.mov", "b.mov", "c.mov", "d.mov"}},
        };
        for (const Case& c : cases) {
            m->addFiles(c.added);
            QTRY_VERIFY_WITH_TIMEOUT(!m->busy(), 10000);
            QStringList names;
            for (int row = 0; row < m->film()->films().count(); ++row)
                names << role(*m, row, "name");
            QVERIFY2(names == c.listed, qPrintable(QString::fromUtf8(c.what) + ": " + names.join(',')));
        }
        QVERIFY(m->film()->file().isEmpty());
    }

    // Added while the list runs, a film goes after the others.
    void aFilmAddedToARunningListGoesAfterIt()
    {
        Site site;
        auto m = signedInModel(site);
        const fs::path a = filmAt(site.dir / "a.mov", 0.5);
        const fs::path c = filmAt(site.dir / "c.mov", 0.5);
        QCoro::waitFor(m->openFilesAsync({urlOf(a), urlOf(filmAt(site.dir / "b.mov", 0.5))}));
        ScriptedJobs jobs;
        jobs.hold = true;
        m->setJobRunner(jobs.runner());
        m->start();
        QTRY_COMPARE_WITH_TIMEOUT(jobs.begunCount(), 1u, 10000);
        m->addFiles({urlOf(a), urlOf(c)});
        QTRY_COMPARE_WITH_TIMEOUT(m->film()->films().count(), 3, 10000);
        QCOMPARE(m->film()->listPosition(), QStringLiteral("第 1 部，共 3 部"));
        {
            std::lock_guard lock(jobs.mutex);
            jobs.hold = false;
        }
        m->cancelFilm(0);
        waitUntilEnded(*m);
        QCOMPARE(jobs.begun, (std::vector<std::string>{"a.mov", "b.mov", "c.mov"}));
        QCOMPARE(role(*m, 2, "state"), QStringLiteral("done"));
    }

    // A watched film that failed for a cause that may pass is tried again by
    // itself, without a restart, and said once until it goes up; a film the
    // site refused is not.
    void aWatchedFilmThatFailedOnTheNetworkIsTriedAgain()
    {
        Site site;
        auto m = signedInModel(site);
        ScriptedJobs jobs;
        jobs.netDownFor = 2;
        m->setJobRunner(jobs.runner());
        m->setWatchSettle(std::chrono::milliseconds(100));
        m->setWatchRetry(std::chrono::milliseconds(200));
        QSignalSpy said(m->run(), &UploadRun::filmFinished);
        const fs::path folder = site.dir / "camera";
        filmAt(folder / "net.mov", 0.5);
        filmAt(folder / "b.mov", 0.6);
        m->setWatch(QString::fromStdString(folder.string()), QStringLiteral("p1"));

        QTRY_COMPARE_WITH_TIMEOUT(jobs.begunCount(), 4u, 20000);
        waitUntilEnded(*m);
        QTest::qWait(1000); // long past the next wait: the refused film is not tried again
        std::vector<std::string> begun = jobs.begun;
        std::sort(begun.begin(), begun.end());
        QCOMPARE(begun, (std::vector<std::string>{"b.mov", "net.mov", "net.mov", "net.mov"}));
        QStringList lines;
        for (const QList<QVariant>& s : said)
            lines << s.at(1).toString();
        QCOMPARE(lines.filter(QStringLiteral("net.mov 没有上传：")).size(), 1);
        QVERIFY2(lines.filter(QStringLiteral("net.mov 没有上传：")).front().endsWith(QStringLiteral("稍后自动再试）")),
                 qPrintable(lines.join('\n')));
        QCOMPARE(lines.filter(QStringLiteral("net.mov 上传完成")).size(), 1);
        QCOMPARE(lines.filter(QStringLiteral("b.mov 没有上传：")).size(), 1);
        for (int row = 0; row < m->film()->films().count(); ++row)
            QCOMPARE(role(*m, row, "state"), role(*m, row, "name") == QStringLiteral("net.mov")
                                                 ? QStringLiteral("done")
                                                 : QStringLiteral("failed"));
    }

    // A film that joins a running list counts at once: "第 1 部，共 2 部".
    void aFilmJoiningARunningListIsCounted()
    {
        Site site;
        auto m = signedInModel(site);
        ScriptedJobs jobs;
        jobs.hold = true;
        m->setJobRunner(jobs.runner());
        m->setWatchSettle(std::chrono::milliseconds(100));
        const fs::path folder = site.dir / "camera";
        filmAt(folder / "a.mov", 0.5);
        m->setWatch(QString::fromStdString(folder.string()), QStringLiteral("p1"));
        QTRY_COMPARE_WITH_TIMEOUT(jobs.begunCount(), 1u, 10000);
        QCOMPARE(m->film()->listPosition(), QStringLiteral("第 1 部，共 1 部"));
        filmAt(folder / "b.mov", 0.6);
        QTRY_COMPARE_WITH_TIMEOUT(m->film()->films().count(), 2, 10000);
        QCOMPARE(m->film()->listPosition(), QStringLiteral("第 1 部，共 2 部"));
        m->cancel();
        waitUntilEnded(*m);
    }

    // A file name is bytes: one that is not UTF-8, or holds '%', comes back
    // as it was, so the list opens again with the very films it had.
    void aRecordThatCannotBeWrittenIsSaid()
    {
        Site site;
        auto m = signedInModel(site);
        const fs::path folder = site.dir / "dailies";
        filmAt(folder / "a.mov", 0.5);
        // A folder where the record's file would be: it cannot be replaced.
        fs::create_directories(site.dir / "state" / "uploaded.json");
        QCoro::waitFor(m->openFilesAsync({urlOf(folder)}));
        ScriptedJobs jobs;
        m->setJobRunner(jobs.runner());
        m->start();
        waitUntilEnded(*m);

        QCOMPARE(role(*m, 0, "state"), QStringLiteral("done"));
        QVERIFY2(m->film()->listNote().startsWith(QStringLiteral("a.mov 记不下已上传（")),
                 qPrintable(m->film()->listNote()));
        QVERIFY(m->film()->listNote().endsWith(QStringLiteral("），下次可能再传一次")));
    }

    void aRememberedListKeepsAnyFileName()
    {
        Site site;
        const fs::path file = site.dir / "state/list.json";
        RememberedList list{"http://127.0.0.1:1",
                            "a@example.com",
                            "p1",
                            {720, 540},
                            true,
                            {site.dir / "\xff\xfe 旧片.mov", site.dir / "100% 成片.mp4", site.dir / "plain.mov"}};
        rememberList(file, list);
        QCOMPARE(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        std::optional<RememberedList> back = rememberedList(file);
        QVERIFY(back);
        QCOMPARE(back->films, list.films);
        QCOMPARE(back->picked, list.picked);
        QCOMPARE(back->projectId, list.projectId);
    }

    void oneFilmOpensAsBefore()
    {
        Site site;
        auto m = signedInModel(site);
        const fs::path a = filmAt(site.dir / "a.mov", 0.5);
        QCoro::waitFor(m->openFilesAsync({urlOf(a)}));
        QVERIFY(!m->film()->listed());
        QCOMPARE(m->film()->file(), urlOf(a));
        QCOMPARE(m->film()->name(), QStringLiteral("a"));
    }
};

QTEST_MAIN(ListTest)
#include "ListTest.moc"
