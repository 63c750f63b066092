// Upload flow: opening real movie files, the job options, the progress
// figures and their throttle, and whole uploads against an in-process site.
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include "EventText.h"
#include "ModelFixture.h"
#include "ProgressLine.h"
#include "model/Progress.h"
#include "service/Errors.h"
#include "support/MovieFixtures.h"

using namespace zelvo;
using namespace zelvo::test;
namespace fs = std::filesystem;

namespace {

// A copy of a fixture under a name of our choosing.
QUrl movieAs(const Site& site, const MovieSpec& fixture, const std::string& name)
{
    fs::path to = site.dir / name;
    fs::copy_file(makeMovie(fixture), to, fs::copy_options::overwrite_existing);
    return QUrl::fromLocalFile(QString::fromStdString(to.string()));
}

QUrl smallMovie(const Site& site, const std::string& name = "My Film.mov")
{
    return movieAs(site, MovieSpec{.width = 320, .height = 180, .duration = 1}, name);
}

// Short side 1100: offered 1080, 720 and 540.
QUrl tallMovie(const Site& site)
{
    return movieAs(site, MovieSpec{.width = 1280, .height = 1100, .duration = 0.4, .audioTracks = 0}, "tall.mp4");
}

// A signed-in model with `file` opened and the untouched original chosen.
std::unique_ptr<Model> readyToUpload(Site& site, const QUrl& file)
{
    site.acceptUploads();
    auto m = site.model();
    site.signIn(*m);
    QCoro::waitFor(m->openAsync(file));
    m->film()->setRawOriginal(true);
    return m;
}

void waitUntilEnded(Model& m)
{
    if (m.run()->running()) {
        QSignalSpy ended(m.run(), &UploadRun::finished);
        QVERIFY(ended.wait(20000));
    }
}

struct ManualClock {
    ReportGate::Clock::time_point now{};
    void advance(int ms) { now += std::chrono::milliseconds(ms); }
};

// The events the model gave a job, told a step at a time.
struct Report {
    JobEventFn events;
    explicit operator bool() const { return bool(events); }
    void operator()(JobStep step, int file, double fraction) const { events(JobEvent::at(step, file, fraction)); }
    void tell(const JobEvent& e) const { events(e); }
};

// Stands in for the upload job: keeps the report callback the model hands
// every job and holds until released or cancelled, so that a test sends
// stages down the same path as a real upload, at its own pace.
class HeldJob {
public:
    HeldJob() = default;
    HeldJob(const HeldJob&) = delete;
    HeldJob& operator=(const HeldJob&) = delete;
    ~HeldJob() { release(); }

    Model::JobRunner runner() const
    {
        return [held = held_](const ZelvoAPI&, Journal&, const JournalStore&, const MediaInfo&,
                              const JobEventFn& report, std::stop_token stop, const JobHooks& hooks) {
            std::unique_lock lock(held->mutex);
            held->hooks = hooks;
            held->report = report;
            held->changed.notify_all();
            if (!held->changed.wait(lock, stop, [&] { return held->released; }))
                throw CancelledError();
            if (held->failure)
                std::rethrow_exception(held->failure);
            return JobResult{VersionInfo{"v7", 3}, {}, {}};
        };
    }

    // The model's report callback, once the job has begun; empty when it
    // does not begin within a few seconds.
    Report report() const
    {
        std::unique_lock lock(held_->mutex);
        held_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return bool(held_->report); });
        return Report{held_->report};
    }
    // The hooks the model gave the job; valid once report() has returned one.
    JobHooks hooks() const
    {
        std::lock_guard lock(held_->mutex);
        return held_->hooks;
    }

    void release() const
    {
        std::lock_guard lock(held_->mutex);
        held_->released = true;
        held_->changed.notify_all();
    }
    // Once released, the job ends with `failure` instead of a version.
    void failWith(std::exception_ptr failure) const
    {
        std::lock_guard lock(held_->mutex);
        held_->failure = std::move(failure);
    }

private:
    struct Held {
        std::mutex mutex;
        std::condition_variable_any changed;
        JobEventFn report;
        JobHooks hooks;
        bool released = false;
        std::exception_ptr failure;
    };
    std::shared_ptr<Held> held_ = std::make_shared<Held>();
};

// Starts the upload of `m` with `job` in place of the real one; returns the
// report callback the model gave it.
Report startHeld(Model& m, const HeldJob& job)
{
    m.setJobRunner(job.runner());
    m.start();
    return m.run()->running() ? job.report() : Report{};
}

// Lets the held job succeed and the model see it end, so that nothing of the
// upload (its client among it) outlives the test.
void endUpload(Model& m, const HeldJob& job)
{
    job.release();
    waitUntilEnded(m);
}

} // namespace

class UploadTest : public QObject {
    Q_OBJECT

private slots:
    void openMeasuresTheFileAndKeepsTheOptions()
    {
        Site site;
        auto m = site.model();
        m->film()->setPicked({540});
        m->film()->setRawOriginal(true);
        QUrl file = smallMovie(site);
        QCoro::waitFor(m->openAsync(file));

        QCOMPARE(m->error(), QString());
        QCOMPARE(m->film()->file(), file);
        QVariantMap info = m->film()->infoValue().toMap();
        QCOMPARE(info["width"].toInt(), 320);
        QCOMPARE(info["height"].toInt(), 180);
        QCOMPARE(info["shortSide"].toInt(), 180);
        QCOMPARE(m->film()->name(), QStringLiteral("My Film"));
        QVERIFY(!m->film()->thumb().isNull());
        QCOMPARE(m->film()->thumb().width() * 180, m->film()->thumb().height() * 320);
        QVERIFY(m->film()->thumbUrl().toString().startsWith("data:image/jpeg;base64,"));
        QCOMPARE(m->film()->picked(), std::set<int>{540});
        QVERIFY(m->film()->rawOriginal());
        QVERIFY(!m->busy());
    }

    void openFailureLeavesNoFile()
    {
        Site site;
        auto m = site.model();
        QCoro::waitFor(m->openAsync(smallMovie(site)));
        {
            std::ofstream(site.dir / "notes.mov") << "not a movie";
        }
        QCoro::waitFor(m->openAsync(QUrl::fromLocalFile(QString::fromStdString((site.dir / "notes.mov").string()))));
        QVERIFY(!m->error().isEmpty());
        QVERIFY(m->film()->file().isEmpty());
        QVERIFY(m->film()->infoValue().isNull());
        QVERIFY(m->film()->thumb().isNull());
        QCOMPARE(m->film()->thumbUrl(), QUrl());
        QCOMPARE(m->film()->name(), QStringLiteral("My Film")); // replaced only by a successful open
        QVERIFY(!m->busy());
    }

    void newProjectTakesTheOpenedFilesFrameRate()
    {
        Site site;
        site.acceptUploads();
        site.server->on("POST", site.api("/projects"), Reply::json(200, R"({"id":"p2","title":"夜","fps":23.976})"));
        auto m = site.model();
        site.signIn(*m);
        QCoro::waitFor(m->openAsync(movieAs(site, MovieSpec{.fps = 24000.0 / 1001, .duration = 1}, "ntsc.mov")));
        QCoro::waitFor(m->newProjectAsync("夜"));
        auto sent = nlohmann::json::parse(site.server->requests("POST", site.api("/projects")).at(0).body);
        QCOMPARE(sent["fps"].get<double>(), 23.976);
    }

    void startIsIgnoredWithoutFileOrProject()
    {
        Site site;
        site.acceptUploads();
        auto m = site.model();
        site.signIn(*m);
        m->start(); // no file yet
        QVERIFY(!m->run()->running());

        site.server->on("GET", site.api("/projects"), Reply::json(200, "[]"));
        site.signIn(*m);
        QCoro::waitFor(m->openAsync(smallMovie(site)));
        m->start(); // no project
        QVERIFY(!m->run()->running());
        QCOMPARE(site.activitiesBegun, 0);
        QVERIFY(site.server->requests("POST", site.api("/projects/p1/versions")).empty());
    }

    void jobOptionsFollowTheChoices()
    {
        Site site;
        site.acceptUploads();
        auto m = site.model();
        site.signIn(*m);
        QCoro::waitFor(m->openAsync(tallMovie(site)));
        QCOMPARE(m->film()->offered(), (QVariantList{1080, 720, 540}));

        m->film()->setPicked({2160, 540, 1080});
        QCOMPARE(m->run()->steps(), (QStringList{"原画", "1080p", "540p"}));
        m->film()->setPicked({2160});
        QCOMPARE(m->run()->steps(), QStringList{"原画"});

        // What the site sees: the blank name became "video", the source's own
        // extension follows it, and nothing was transcoded.
        m->film()->setName("  ");
        m->film()->setRawOriginal(true);
        m->start();
        waitUntilEnded(*m);
        auto sent = nlohmann::json::parse(site.server->requests("POST", site.api("/projects/p1/versions")).at(0).body);
        QCOMPARE(sent["name"].get<std::string>(), std::string("video.mp4"));
        QVERIFY(site.server->requests("POST", site.api("/projects/p1/versions/v7/renditions")).empty());
    }

    void figuresFollowTheReports()
    {
        Site site;
        QCOMPARE(site.model()->run()->steps(), QStringList{"原画"}); // no file: the main file alone

        // A file that offers no renditions: the main file alone as well.
        auto m = readyToUpload(site, smallMovie(site));
        ManualClock clock;
        m->setClock([&] { return clock.now; });
        QCOMPARE(m->run()->steps(), QStringList{"原画"});
        {
            HeldJob job;
            Report report = startHeld(*m, job);
            QVERIFY(report);
            report(JobStep::Transcode, kMainFile, 0.4);
            QTRY_COMPARE(m->run()->stage(), QStringLiteral("转码 原画"));
            QCOMPARE(m->run()->current(), 0);
            QCOMPARE(m->run()->overall(), 0.2);
            report(JobStep::Send, kMainFile, 0.4);
            QTRY_COMPARE(m->run()->overall(), 0.7);
            endUpload(*m, job);
        }

        // The worked example: steps 原画, 1080p, 720p; 上传 720p at 0.4.
        QCoro::waitFor(m->openAsync(tallMovie(site)));
        m->film()->setPicked({1080, 720});
        HeldJob job;
        Report report = startHeld(*m, job);
        QVERIFY(report);
        QSignalSpy figures(m->run(), &UploadRun::figuresChanged);
        report(JobStep::Send, 720, 0.4);
        QTRY_COMPARE(m->run()->current(), 2);
        QVERIFY(!figures.isEmpty());
        QCOMPARE(m->run()->overall(), (0.7 + 2) / 3);
        QCOMPARE(m->run()->steps(), (QStringList{"原画", "1080p", "720p"}));

        clock.advance(200);
        report(JobStep::Transcode, 1080, 1.0);
        QTRY_COMPARE(m->run()->current(), 1);
        QCOMPARE(m->run()->overall(), 1.5 / 3);

        // The next rendition, made while a file uploads, runs in a row of its
        // own with its own fraction, until its upload takes over.
        clock.advance(200);
        report(JobStep::Send, kMainFile, 0.5);
        QTRY_COMPARE(m->run()->current(), 0);
        report(JobStep::Transcode, 1080, 0.3);
        QTRY_COMPARE(m->run()->ahead(), 1);
        QCOMPARE(m->run()->current(), 0);
        QCOMPARE(m->run()->aheadFraction(), 0.3);
        QCOMPARE(m->run()->overall(), (0.75 + 0.15) / 3);
        report(JobStep::Send, 1080, 0.1);
        QTRY_COMPARE(m->run()->current(), 1);
        QCOMPARE(m->run()->ahead(), -1);

        // A stage that matches no step counts as the first.
        QCOMPARE(currentStep({kMainFile, 1080}, Stage{JobStep::Transcode, 540}), 0);
        QCOMPARE(overallProgress({kMainFile}, Stage{JobStep::Send, kMainFile}, 3.0), 1.0);
        endUpload(*m, job);
    }

    // While a file is sent the figures count what the site has acknowledged;
    // the bytes merely sent show only in overallSent.
    void figuresCountAcknowledgedBytes()
    {
        Site site;
        auto m = readyToUpload(site, smallMovie(site));
        HeldJob job;
        Report report = startHeld(*m, job);
        QVERIFY(report);
        auto acknowledged = [&](std::int64_t bytes) {
            report.tell(JobEvent::of(JobEvent::Kind::Acknowledged, 0, bytes));
        };
        report.tell(JobEvent::of(JobEvent::Kind::Sending, 0, 1000));
        acknowledged(0);
        report(JobStep::Send, kMainFile, 0.8);
        QTRY_COMPARE(m->run()->overallSent(), 0.9);
        QCOMPARE(m->run()->fraction(), 0.0);
        QCOMPARE(m->run()->overall(), 0.5);

        acknowledged(500);
        QTRY_COMPARE(m->run()->fraction(), 0.5);
        QCOMPARE(m->run()->overall(), 0.75);
        QCOMPARE(m->run()->overallSent(), 0.9);

        // Never ahead of the bytes sent either.
        acknowledged(1000);
        QTRY_COMPARE(m->run()->fraction(), 0.8);
        endUpload(*m, job);
    }

    void reportsAreThrottledWithinAStage()
    {
        Site site;
        auto m = readyToUpload(site, smallMovie(site));
        ManualClock clock;
        m->setClock([&] { return clock.now; });
        auto settle = [] { QCoreApplication::processEvents(); };
        HeldJob job;
        Report report = startHeld(*m, job);
        QVERIFY(report);

        report(JobStep::Send, kMainFile, 0.1);
        settle();
        QCOMPARE(m->run()->fraction(), 0.1);

        clock.advance(100); // exactly 0.1 s: still too soon
        report(JobStep::Send, kMainFile, 0.2);
        settle();
        QCOMPARE(m->run()->fraction(), 0.1);

        clock.advance(1);
        report(JobStep::Send, kMainFile, 0.3);
        settle();
        QCOMPARE(m->run()->fraction(), 0.3);

        report(JobStep::Send, kMainFile, 1.0); // the end of a stage always shows
        settle();
        QCOMPARE(m->run()->fraction(), 1.0);

        report(JobStep::Transcode, 1080, 0.0); // so does a new stage
        report(JobStep::Transcode, 1080, 0.5); // …but not a quick second report of it
        report(JobStep::Transcode, 1080, std::nan(""));
        settle();
        QCOMPARE(m->run()->stage(), QStringLiteral("转码 1080p"));
        QCOMPARE(m->run()->fraction(), 0.0);
        endUpload(*m, job);
    }

    void reportsFromOtherThreadsArriveInOrder()
    {
        Site site;
        auto m = readyToUpload(site, smallMovie(site));
        HeldJob job;
        Report report = startHeld(*m, job);
        QVERIFY(report);
        std::thread worker([&] {
            for (int i = 1; i <= 5; ++i)
                report(JobStep::Transcode, i, 0.5);
        });
        worker.join();
        QTRY_COMPARE(m->run()->stage(), QStringLiteral("转码 5p"));
        endUpload(*m, job);
    }

    // The same events, fed to the window's model and to the command line's
    // progress line, each showing them in its own words: a row per step kind,
    // the next rendition made ahead, a retry and a kept ending.
    void sameEventsInBothFrontEnds()
    {
        Site site;
        auto m = readyToUpload(site, tallMovie(site));
        m->film()->setPicked({720, 540});
        ManualClock clock;
        m->setClock([&] { return clock.now; });
        HeldJob job;
        Report report = startHeld(*m, job);
        QVERIFY(report);

        std::FILE* out = std::tmpfile();
        QVERIFY(out);
        cli::ProgressLine line(false, out);
        auto printed = [&, at = 0L]() mutable {
            std::fflush(out);
            std::string text(static_cast<std::size_t>(std::ftell(out) - at), '\0');
            std::fseek(out, at, SEEK_SET);
            text.resize(std::fread(text.data(), 1, text.size(), out));
            at = std::ftell(out);
            return text;
        };

        RetryNotice startRetried;
        startRetried.attempt = 1;
        startRetried.attempts = 6;
        startRetried.status = 503;
        startRetried.reason = "服务器返回 503";
        startRetried.wait = std::chrono::milliseconds(1500);
        startRetried.request = "开始上传请求";
        using K = JobEvent::Kind;
        struct Row {
            const char* what;
            JobEvent event;
            QString stage; // the model's stage, its note's word, its step and the row made ahead
            QString action;
            int current;
            int ahead;
            double fraction;
            std::string line; // what the progress line printed
        } rows[] = {
            {"rewrap", JobEvent::at(JobStep::Rewrap, kMainFile, 0), "整理原画", "整理", 0, -1, 0, "整理原画 0%\n"},
            {"transcode", JobEvent::at(JobStep::Transcode, kMainFile, 0.5), "转码 原画", "转码", 0, -1, 0.5,
             "转码 原画 50%\n"},
            {"version start", JobEvent::at(JobStep::Start, kMainFile, 0), "上传 原画", "上传", 0, -1, 0,
             "上传 原画 0%\n"},
            {"sending", JobEvent::of(K::Sending, kMainFile, 1000), "上传 原画", "上传", 0, -1, 0, ""},
            {"send", JobEvent::at(JobStep::Send, kMainFile, 0.5), "上传 原画", "上传", 0, -1, 0, "上传 原画 50%\n"},
            {"acknowledged", JobEvent::of(K::Acknowledged, kMainFile, 400), "上传 原画", "上传", 0, -1, 0.4, ""},
            {"transcode ahead", JobEvent::at(JobStep::Transcode, 720, 0.25), "上传 原画", "上传", 0, 1, 0.4,
             "转码 720p 25%\n"},
            {"all acknowledged", JobEvent::of(K::Acknowledged, kMainFile, 1000), "上传 原画", "上传", 0, 1, 0.5, ""},
            {"complete", JobEvent::at(JobStep::Complete, kMainFile, 1), "上传 原画", "上传", 0, 1, 1,
             "上传 原画 100%\n"},
            {"poster", JobEvent::at(JobStep::Poster, kMainFile, 0), "上传 原画", "上传", 0, 1, 1, ""},
            {"rendition start", JobEvent::at(JobStep::Start, 720, 0), "上传 720p", "上传", 1, -1, 0, "上传 720p 0%\n"},
            {"retry", JobEvent::retried(startRetried), "上传 720p", "上传", 1, -1, 0,
             "上传 720p：开始上传请求第 1 次没成功（服务器返回 503），1.5 秒后第 2 次尝试（最多 6 次）\n"},
            {"kept", JobEvent::kept(), "上传 720p", "上传", 1, -1, 0, ""},
        };
        for (const Row& row : rows) {
            clock.advance(200);
            report.tell(row.event);
            line.show(row.event);
            QCoreApplication::processEvents();
            const QByteArray where = QByteArray("after ") + row.what;
            QVERIFY2(m->run()->stage() == row.stage, where + ": " + m->run()->stage().toUtf8());
            QVERIFY2(m->run()->stageAction() == row.action, where);
            QVERIFY2(m->run()->current() == row.current, where);
            QVERIFY2(m->run()->ahead() == row.ahead, where);
            QVERIFY2(qAbs(m->run()->fraction() - row.fraction) < 1e-9,
                     where + ": " + QByteArray::number(m->run()->fraction()));
            QVERIFY2(printed() == row.line, where);
        }
        std::fclose(out);

        // The network stayed away past the last retry: the upload is offered
        // again, its failure said.
        job.failWith(std::make_exception_ptr(TransportError(7, "连不上服务器")));
        endUpload(*m, job);
        QCOMPARE(m->error(), QStringLiteral("连不上服务器"));
        QVERIFY(m->resume()->opened().has_value());
        QVERIFY(m->session()->signedIn());
    }

    // A retry names the step under way, the start of an upload included: a
    // rendition's start while the main file's row is still up, a version's
    // start right after the main file was rewrapped.
    void retryNamesTheStepUnderWay_data()
    {
        QTest::addColumn<QList<int>>("steps"); // (step, file) pairs before the retry
        QTest::addColumn<QString>("named");
        auto pairs = [](std::initializer_list<std::pair<JobStep, int>> list) {
            QList<int> out;
            for (auto [step, file] : list)
                out << int(step) << file;
            return out;
        };
        QTest::newRow("rendition start") << pairs({{JobStep::Send, kMainFile},
                                                   {JobStep::Transcode, 540},
                                                   {JobStep::Complete, kMainFile},
                                                   {JobStep::Start, 540}})
                                         << "上传 540p";
        QTest::newRow("version start after a rewrap")
            << pairs({{JobStep::Rewrap, kMainFile}, {JobStep::Start, kMainFile}}) << "上传 原画";
        QTest::newRow("a part") << pairs({{JobStep::Start, 720}, {JobStep::Send, 720}}) << "上传 720p";
    }

    void retryNamesTheStepUnderWay()
    {
        QFETCH(QList<int>, steps);
        QFETCH(QString, named);
        std::FILE* out = std::tmpfile();
        QVERIFY(out);
        {
            cli::ProgressLine line(false, out);
            for (qsizetype i = 0; i + 1 < steps.size(); i += 2)
                line.show(JobEvent::at(JobStep(steps[i]), steps[i + 1], 0));
            RetryNotice notice;
            notice.attempt = 1;
            notice.attempts = 6;
            notice.reason = "连不上服务器";
            notice.wait = std::chrono::seconds(2);
            notice.request = "开始上传请求";
            line.show(JobEvent::retried(notice));
        }
        std::rewind(out);
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
            text.append(buffer, n);
        std::fclose(out);
        const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
        QCOMPARE(QString::fromStdString(last),
                 named + "：开始上传请求第 1 次没成功（连不上服务器），2 秒后第 2 次尝试（最多 6 次）\n");
    }

    void successfulUploadShowsTheResult()
    {
        Site site;
        auto m = readyToUpload(site, smallMovie(site));
        QSignalSpy running(m->run(), &UploadRun::runningChanged);
        // The bytes figures name the size of the file being sent.
        double sendingTotal = 0;
        bool sentBeyondTotal = false;
        connect(m->run(), &UploadRun::transferChanged, this, [&] {
            QVariantMap t = m->run()->transferValue();
            if (!t["sending"].toBool())
                return;
            sendingTotal = std::max(sendingTotal, t["total"].toDouble());
            sentBeyondTotal |= t["sent"].toDouble() > t["total"].toDouble();
        });
        m->film()->setName(" 首映 ");
        m->start();
        QVERIFY(m->run()->running());
        QCOMPARE(m->run()->stage(), QStringLiteral("准备"));
        QCOMPARE(site.activitiesBegun, 1);
        waitUntilEnded(*m);

        QVERIFY(!m->run()->running());
        QCOMPARE(running.count(), 2);
        QCOMPARE(site.activitiesEnded, 1);
        QCOMPARE(m->error(), QString());
        QVariantMap result = m->run()->resultValue().toMap();
        QCOMPARE(result["version"].toMap()["id"].toString(), QStringLiteral("v7"));
        QCOMPARE(result["version"].toMap()["number"].toInt(), 3);
        QCOMPARE(result["failures"].toStringList(), QStringList());
        QCOMPARE(result["projectId"].toString(), QStringLiteral("p1"));
        QCOMPARE(sendingTotal, double(QFileInfo(m->film()->file().toLocalFile()).size()));
        QVERIFY(!sentBeyondTotal);
        QVERIFY(!m->run()->transferValue()["sending"].toBool());
        auto sent = nlohmann::json::parse(site.server->requests("POST", site.api("/projects/p1/versions")).at(0).body);
        QCOMPARE(sent["name"].get<std::string>(), std::string("首映.mov"));

        // Another file clears the result before it is probed.
        QStringList seen;
        connect(m->run(), &UploadRun::resultChanged, this, [&] { seen << "result"; });
        connect(m.get(), &Model::busyChanged, this, [&] { seen << (m->busy() ? "busy" : "idle"); });
        QCoro::waitFor(m->openAsync(smallMovie(site, "second.mov")));
        QCOMPARE(seen, (QStringList{"result", "busy", "idle"}));
        QVERIFY(m->run()->resultValue().isNull());
        QCOMPARE(m->film()->name(), QStringLiteral("second"));

        m->reset();
        QVERIFY(m->film()->file().isEmpty() && m->film()->infoValue().isNull() && m->film()->thumb().isNull());
        QCOMPARE(m->film()->name(), QStringLiteral("second"));
        QVERIFY(m->film()->rawOriginal());
    }

    void failedUploadShowsTheMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("server error") << 500 << ""
                                      << "服务器返回 500" << true;
        QTest::newRow("session gone") << 401 << R"({"error":"请先登录"})"
                                      << "请先登录" << false;
    }

    void failedUploadShowsTheMessage()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        QFETCH(bool, signedIn);
        Site site;
        QUrl file = smallMovie(site);
        auto m = readyToUpload(site, file);
        site.server->on("POST", site.api("/projects/p1/versions"), Reply::json(status, body.toStdString()));
        m->start();
        waitUntilEnded(*m);

        QCOMPARE(m->error(), message);
        QCOMPARE(m->session()->signedIn(), signedIn);
        QVERIFY(!m->session()->userValue().isNull()); // only signedIn goes; the account stays
        QVERIFY(m->run()->resultValue().isNull());
        QCOMPARE(m->film()->file(), file); // ready to try again
        QCOMPARE(site.activitiesEnded, 1);
    }

    void cancelDuringAPartShowsNothing()
    {
        Site site;
        auto m = readyToUpload(site, smallMovie(site));
        Reply slow = Reply::json(200, R"({"partNumber":1,"etag":"e1"})");
        slow.delay = std::chrono::seconds(10);
        site.server->on("PUT", site.api("/projects/p1/versions/v7/part"), slow);
        m->start();
        QTRY_VERIFY(!site.server->requests("PUT", site.api("/projects/p1/versions/v7/part")).empty());

        auto began = std::chrono::steady_clock::now();
        m->cancel();
        waitUntilEnded(*m);
        QVERIFY(std::chrono::steady_clock::now() - began < std::chrono::seconds(5));
        QVERIFY(!m->run()->running());
        QVERIFY(m->run()->resultValue().isNull());
        QCOMPARE(m->error(), QString());
        QVERIFY(m->session()->signedIn());
        QCOMPARE(site.activitiesEnded, 1);
        QCOMPARE(site.server->requests("POST", site.api("/projects/p1/versions/v7/abort")).size(), size_t(1));

        m->cancel(); // the task is over: nothing happens
        QVERIFY(!m->run()->running());
    }

    void openIsIgnoredDuringAnUpload()
    {
        Site site;
        QUrl file = smallMovie(site);
        auto m = readyToUpload(site, file);
        Reply slow = Reply::json(200, R"({"partNumber":1,"etag":"e1"})");
        slow.delay = std::chrono::seconds(10);
        site.server->on("PUT", site.api("/projects/p1/versions/v7/part"), slow);
        m->start();
        QCoro::waitFor(m->openAsync(smallMovie(site, "other.mov")));
        QCOMPARE(m->film()->file(), file);
        QCOMPARE(m->film()->name(), QStringLiteral("My Film"));
        m->cancel();
        waitUntilEnded(*m);
    }
};

QTEST_MAIN(UploadTest)
#include "UploadTest.moc"
