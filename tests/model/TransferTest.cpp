// Speed and time left of a running upload, from scripted reports on a clock
// the test moves.
#include "model/Transfer.h"

#include <QTest>

#include <chrono>

using namespace std::chrono_literals;
using zelvo::JobStep;
using zelvo::kMainFile;
using zelvo::Stage;
using zelvo::Transfer;

namespace {

Stage sending(int file)
{
    return {JobStep::Send, file};
}

Stage making(int file)
{
    return {JobStep::Transcode, file};
}

struct Step {
    std::chrono::milliseconds at;
    Stage stage;
    double fraction;
    double overall;
    double speed;   // bytes per second; -1: none shown
    double left;    // seconds for the file; -1: none shown
    double jobLeft; // seconds for the job; -1: none shown
};

} // namespace

class TransferTest : public QObject {
    Q_OBJECT

    Transfer::Clock::time_point t0 = Transfer::Clock::time_point{} + 1000h;
    Transfer::Clock::time_point now = t0;

    void play(Transfer& t, const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            now = t0 + s.at;
            t.report(s.stage, s.fraction, s.overall);
            const auto& f = t.figures();
            const QByteArray where = "file " + QByteArray::number(s.stage.file) +
                                     (s.stage.sending() ? " sent" : " made") + " at " +
                                     QByteArray::number(qint64(s.at.count())) + " ms";
            QVERIFY2(qAbs(f.speed.value_or(-1) - s.speed) < 1e-6,
                     where + " speed " + QByteArray::number(f.speed.value_or(-1)));
            QVERIFY2(qAbs(f.left.value_or(-1) - s.left) < 1e-6,
                     where + " left " + QByteArray::number(f.left.value_or(-1)));
            QVERIFY2(qAbs(f.jobLeft.value_or(-1) - s.jobLeft) < 1e-6,
                     where + " job " + QByteArray::number(f.jobLeft.value_or(-1)));
        }
    }

private slots:
    void uploadOfOneFile()
    {
        now = t0;
        Transfer t([this] { return now; });
        t.start();
        t.setFileBytes(100'000'000);
        play(t, {
                    // Converting: no byte figures, and too early for a job estimate.
                    {0ms, making(kMainFile), 0.5, 0.25, -1, -1, -1},
                    // The job estimate: 4 s for half of it leaves 4 s.
                    {4000ms, sending(kMainFile), 0.0, 0.5, -1, -1, 4},
                    // Under a second into the file: no speed yet.
                    {4500ms, sending(kMainFile), 0.05, 0.525, -1, -1, 4.5 * 0.475 / 0.525},
                    // 20 MB in 2 s: 10 MB/s, 80 MB left → 8 s.
                    {6000ms, sending(kMainFile), 0.2, 0.6, 10e6, 8, 6 * 0.4 / 0.6},
                    {9000ms, sending(kMainFile), 0.5, 0.75, 10e6, 5, 9 * 0.25 / 0.75},
                    // A slower stretch: only the last five seconds count, 30 MB in 5 s.
                    {14000ms, sending(kMainFile), 0.8, 0.9, 6e6, 2e7 / 6e6, 14 * 0.1 / 0.9},
                });
        QCOMPARE(t.figures().sent, 80'000'000);
        QCOMPARE(t.figures().total, 100'000'000);
        QVERIFY(t.figures().sending);
    }

    void retriedPartStartsTheMeasureAgain()
    {
        now = t0;
        Transfer t([this] { return now; });
        t.start();
        t.setFileBytes(10'000'000);
        play(t, {
                    {0ms, sending(720), 0.0, 0.5, -1, -1, -1},
                    {2000ms, sending(720), 0.4, 0.7, 2e6, 3, -1},
                    // A part failed and is sent again: the figure steps back.
                    {3000ms, sending(720), 0.3, 0.65, -1, -1, 3 * 0.35 / 0.65},
                    {4000ms, sending(720), 0.5, 0.75, 2e6, 2.5, 4 * 0.25 / 0.75},
                });
    }

    void newFileAndNewUploadForgetTheOldSpeed()
    {
        now = t0;
        Transfer t([this] { return now; });
        t.start();
        t.setFileBytes(10'000'000);
        play(t, {
                    {0ms, sending(kMainFile), 0.0, 0.5, -1, -1, -1},
                    {2000ms, sending(kMainFile), 1.0, 1.0, 5e6, 0, -1},
                });
        t.setFileBytes(4'000'000);
        play(t, {
                    {2500ms, making(720), 0.0, 0.5, -1, -1, -1},
                    {4000ms, sending(720), 0.0, 0.75, -1, -1, 4 * 0.25 / 0.75},
                    {4500ms, sending(720), 0.5, 0.875, -1, -1, 4.5 * 0.125 / 0.875},
                    {5000ms, sending(720), 0.75, 0.9375, 3e6, 1e6 / 3e6, 5 * 0.0625 / 0.9375},
                });
        // A file of unknown size shows no byte figures at all.
        t.start();
        play(t, {{6000ms, sending(kMainFile), 0.5, 0.5, -1, -1, -1}});
        QVERIFY(!t.figures().sending);
    }
};

QTEST_APPLESS_MAIN(TransferTest)
#include "TransferTest.moc"
