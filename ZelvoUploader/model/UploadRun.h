// The run under way and its progress: whether an upload runs, its stage and
// fraction, the rendition made ahead, the byte figures, the outcome, and the
// stop of the film (or the whole list) under way. It turns the job's events
// into these figures on the main thread; the model starts the runs.
//
// For QML:
//   steps     the step names in upload order: "原画", then "1080p", …
//   ahead     index of a second running step (the next rendition made
//             while a file uploads), -1 when none; `aheadStage` and
//             `aheadFraction` are its stage text and fraction
//   stage     the running stage in words ("转码 720p"); `stageAction` and
//             `aheadAction` what a stage does ("转码"), for its step's note
//   fraction  the stage's share done; while a file is sent, no more than the
//             site has acknowledged (bytes merely sent do not count)
//   overallSent  as `overall`, counting the bytes sent but not yet
//             acknowledged: the lighter band ahead of the bar
//   result    null, or {version: {id, number}, failures: [text], projectId,
//             address, renditions} (address: the version's page on the site)
//   transfer  {sending, sent, total, speed, left, jobLeft} of the running
//             upload: bytes of the file being sent, bytes per second, seconds
//             left for that file and for the whole job; -1 where not known yet
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "job/Job.h"
#include "model/Progress.h"
#include "model/ReportGate.h"
#include "model/Transfer.h"

class QSettings;

namespace zelvo {

class UploadRun : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model owns the run.")

    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString stageAction READ stageAction NOTIFY stageChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY fractionChanged)
    Q_PROPERTY(QVariant result READ resultValue NOTIFY resultChanged)
    // "边上传边转码": the next rendition is made while a file uploads. Remembered.
    Q_PROPERTY(bool overlap READ overlap WRITE setOverlap NOTIFY overlapChanged)
    Q_PROPERTY(QStringList steps READ steps NOTIFY figuresChanged)
    Q_PROPERTY(int current READ current NOTIFY figuresChanged)
    Q_PROPERTY(double overall READ overall NOTIFY figuresChanged)
    Q_PROPERTY(double overallSent READ overallSent NOTIFY figuresChanged)
    Q_PROPERTY(int ahead READ ahead NOTIFY figuresChanged)
    Q_PROPERTY(QString aheadStage READ aheadStage NOTIFY figuresChanged)
    Q_PROPERTY(QString aheadAction READ aheadAction NOTIFY figuresChanged)
    Q_PROPERTY(double aheadFraction READ aheadFraction NOTIFY figuresChanged)
    Q_PROPERTY(QVariantMap transfer READ transferValue NOTIFY transferChanged)

public:
    // Reads "overlap" from `settings` (not owned).
    explicit UploadRun(QSettings& settings, QObject* parent = nullptr);
    ~UploadRun() override;

    struct Result {
        VersionInfo version;
        std::vector<std::string> failures;
        std::string projectId;
        std::string address;         // the version's page
        std::vector<int> renditions; // made, besides the main file
    };

    bool running() const { return running_; }
    void setRunning(bool on);
    QString stage() const { return stage_; }
    QString stageAction() const;
    double fraction() const;
    const std::optional<Result>& result() const { return result_; }
    void setResult(std::optional<Result> result);
    QVariant resultValue() const;
    bool overlap() const { return overlap_; }
    void setOverlap(bool on);
    QStringList steps() const;
    int current() const;
    double overall() const;
    double overallSent() const;
    int ahead() const;
    QString aheadStage() const;
    QString aheadAction() const;
    double aheadFraction() const { return aheadFraction_; }
    QVariantMap transferValue() const;

    // The files the run makes, from the renditions the film offers and
    // those picked: the steps and the figures follow them.
    void setPlan(std::vector<int> offered, std::set<int> picked);
    // A film's run begins from its first stage.
    void restartStage();

    // One film's job: `beginFilm` gives the stop of its job and clears the
    // figures, `endFilm` after it returned.
    std::stop_source beginFilm();
    void endFilm();
    // What a job tells, from its own threads, applied on the main thread
    // while this object lives: the stages and the bytes sent and
    // acknowledged; `notice` gets its notices in words (none: not shown), and
    // `kept` is set when it was kept for later.
    JobEventFn events(std::shared_ptr<std::atomic<bool>> kept, std::function<void(QString)> notice);
    JobHooks hooks() const;

    // A run of several films goes on until `cancel`.
    void beginList() { cancelled_ = false; }
    bool cancelled() const { return cancelled_; }
    // Stops the film under way, the rest of a list too.
    Q_INVOKABLE void cancel();
    // Stops the film under way only; a list goes on.
    void stopFilm();

    void setClock(ReportGate::Now now);

signals:
    void runningChanged();
    void stageChanged();
    void fractionChanged();
    void resultChanged();
    void overlapChanged();
    void figuresChanged();
    void transferChanged();
    // The run has ended, whatever the outcome.
    void finished();
    // One film of a list has begun or ended; `text` says which and how, for
    // announcements.
    void filmStarted(int row, const QString& text);
    void filmFinished(int row, const QString& text);

private:
    void applyStep(const Stage& stage, double fraction);
    void setStage(const Stage& stage);
    void setFraction(double fraction);
    void setSending(std::int64_t bytes);
    void setAcknowledged(std::int64_t bytes);
    void clearAhead();

    QSettings& settings_;
    // Work posted back to the main thread is dropped once this is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    ReportGate gate_;
    ReportGate aheadGate_;
    Transfer transfer_;
    std::vector<int> files_{kMainFile}; // of the steps, in order
    QStringList labels_;
    bool running_ = false;
    Stage stageNow_;
    QString stage_;                 // stageNow_ in words
    double fraction_ = 0;           // as reported: bytes sent
    std::int64_t sendingBytes_ = 0; // size of the file being sent; 0 when not told
    std::int64_t ackedBytes_ = 0;   // of it, acknowledged by the site
    std::optional<Stage> ahead_;
    double aheadFraction_ = 0;
    bool overlap_ = true;
    std::optional<Result> result_;
    std::optional<std::stop_source> task_;
    bool cancelled_ = false;
};

} // namespace zelvo
