/*
 * Takes the events of a running job, posts them to the main thread and keeps the progress figures
 * there. Steps go to one of two rows: the main one (stageNow_, fraction_) or the one made ahead
 * (ahead_, aheadFraction_), each with its own gate. The overall figures are not stored but worked
 * out on each read from files_, both rows and the byte counts, so a change to any of these has to
 * emit figuresChanged. beginFilm() comes before a job's events and endFilm() after the job has
 * returned.
 */
#include "UploadRun.h"

#include <algorithm>

#include <QSettings>

#include "model/Convert.h"
#include "model/OffMain.h"
#include "model/StageText.h"

namespace zelvo {

namespace {

const QString overlapKey = QStringLiteral("overlap");

// Stores `value` and emits each of `changed`, in order, unless `field`
// already equals it.
template <class T, class U, class... Signals>
void assign(UploadRun* run, T& field, U&& value, Signals... changed)
{
    // The signals go out after the store, so a slot that reads the property back gets the new
    // value.
    if (field == value)
        return;
    field = std::forward<U>(value);
    ((run->*changed)(), ...);
}

// The rendition made ahead counts its transcoding half as it goes.
double withAhead(double running, int ahead, double aheadFraction, std::size_t steps)
{
    // Half a step at most is added: with 4 steps and 0.6 of the transcoding done, 0.6 * 0.5 / 4 =
    // 0.075. The max keeps an empty plan from dividing by zero.
    if (ahead >= 0)
        running += std::clamp(aheadFraction, 0.0, 1.0) * 0.5 / double(std::max<std::size_t>(steps, 1));
    return std::min(running, 1.0);
}

} // namespace

UploadRun::UploadRun(QSettings& settings, QObject* parent) : QObject(parent), settings_(settings)
{
    overlap_ = settings_.value(overlapKey, true).toBool();
    // files_ starts with the main file alone, so until setPlan() the labels are those of a film
    // with no renditions.
    labels_ = stepLabels({}, {});
}

UploadRun::~UploadRun() = default;

// --- Property access ----------------------------------------------------------

void UploadRun::setRunning(bool on)
{
    assign(this, running_, on, &UploadRun::runningChanged);
}

void UploadRun::setStage(const Stage& stage)
{
    // Set before the signals, whose slots read it through stageAction() and current().
    stageNow_ = stage;
    assign(this, stage_, stageText(stage), &UploadRun::stageChanged, &UploadRun::figuresChanged);
}

QString UploadRun::stageAction() const
{
    return zelvo::stageAction(stageNow_);
}

QString UploadRun::aheadStage() const
{
    return ahead_ ? stageText(*ahead_) : QString();
}

QString UploadRun::aheadAction() const
{
    return ahead_ ? zelvo::stageAction(*ahead_) : QString();
}

void UploadRun::setFraction(double fraction)
{
    assign(this, fraction_, fraction, &UploadRun::fractionChanged, &UploadRun::figuresChanged);
}

void UploadRun::restartStage()
{
    setStage(Stage{});
    setFraction(0);
}

// The result has no cheap equality: anything but none after none counts as
// a change.
void UploadRun::setResult(std::optional<Result> result)
{
    if (!result_ && !result)
        return;
    result_ = std::move(result);
    emit resultChanged();
}

QVariant UploadRun::resultValue() const
{
    if (!result_)
        return {};
    QStringList failures;
    for (const std::string& f : result_->failures)
        failures << QString::fromStdString(f);
    QVariantList renditions;
    for (int q : result_->renditions)
        renditions << q;
    return QVariantMap{
        {"version", toVariant(result_->version)},
        {"failures", failures},
        {"projectId", QString::fromStdString(result_->projectId)},
        {"address", QString::fromStdString(result_->address)},
        {"renditions", renditions},
    };
}

void UploadRun::setOverlap(bool on)
{
    if (overlap_ == on)
        return;
    overlap_ = on;
    // The choice is written out at once, so it does not depend on an orderly exit.
    settings_.setValue(overlapKey, on);
    settings_.sync();
    emit overlapChanged();
}

void UploadRun::setClock(ReportGate::Now now)
{
    gate_.setClock(now);
    aheadGate_.setClock(now);
    transfer_.setClock(std::move(now));
}

// --- Progress figures ------------------------------------------------------------

void UploadRun::setPlan(std::vector<int> offered, std::set<int> picked)
{
    // Both lists come from the same choice and are replaced together, before the signal, so that a
    // step index fits the labels.
    files_ = stepFiles(offered, picked);
    labels_ = stepLabels(offered, picked);
    emit figuresChanged();
}

QStringList UploadRun::steps() const
{
    return labels_;
}

int UploadRun::current() const
{
    return currentStep(files_, stageNow_);
}

double UploadRun::fraction() const
{
    // With 1000 bytes to send, 500 reported as sent and 200 acknowledged, the result is min(0.5,
    // 0.2) = 0.2. Outside a sending stage, or while the size is not told, the reported fraction
    // stands alone.
    if (sendingBytes_ <= 0 || !stageNow_.sending())
        return fraction_;
    const double acked = std::clamp(static_cast<double>(ackedBytes_) / static_cast<double>(sendingBytes_), 0.0, 1.0);
    return std::min(fraction_, acked);
}

double UploadRun::overall() const
{
    return withAhead(overallProgress(files_, stageNow_, fraction()), ahead(), aheadFraction_, files_.size());
}

double UploadRun::overallSent() const
{
    // Uses fraction_ as reported, where overall() uses the fraction held back by the acknowledged
    // bytes. The gap between the two is what the site has yet to confirm.
    return withAhead(overallProgress(files_, stageNow_, fraction_), ahead(), aheadFraction_, files_.size());
}

int UploadRun::ahead() const
{
    // The -1 also tells withAhead() to add nothing.
    return ahead_ ? currentStep(files_, *ahead_) : -1;
}

void UploadRun::setSending(std::int64_t bytes)
{
    sendingBytes_ = std::max<std::int64_t>(0, bytes);
    // Acknowledged bytes count within one file, so a new size starts them at 0. Otherwise the last
    // file's count would pass for progress of this one.
    ackedBytes_ = 0;
    transfer_.setFileBytes(bytes);
    emit fractionChanged();
    emit figuresChanged();
}

void UploadRun::setAcknowledged(std::int64_t bytes)
{
    assign(this, ackedBytes_, bytes, &UploadRun::fractionChanged, &UploadRun::figuresChanged);
}

void UploadRun::clearAhead()
{
    // Reset even when there is no row, so the next one begins with a fresh gate.
    aheadGate_.reset();
    if (!ahead_)
        return;
    ahead_.reset();
    aheadFraction_ = 0;
    emit figuresChanged();
}

QVariantMap UploadRun::transferValue() const
{
    const Transfer::Figures& t = transfer_.figures();
    // Bytes go out as double, the number type of QML's JavaScript.
    return QVariantMap{
        {"sending", t.sending},          {"sent", static_cast<double>(t.sent)}, {"total", static_cast<double>(t.total)},
        {"speed", t.speed.value_or(-1)}, {"left", t.left.value_or(-1)},         {"jobLeft", t.jobLeft.value_or(-1)},
    };
}

void UploadRun::applyStep(const Stage& stage, double fraction)
{
    // A rendition transcoded while an earlier file is still being sent
    // runs in a row of its own; the row of the file being sent stays.
    // Until the site answers the start of an upload, its size is not told:
    // no byte figures of the file before.
    if (stage.step == JobStep::Start)
        setSending(0);
    // False only once the file being sent has reached 1.0. With step 0 sending at 0.4, a transcode
    // report for step 1 goes to the row ahead; with step 0 at 1.0, the same report falls through
    // and becomes the main row.
    const bool sending = !stageNow_.sending() || fraction_ < 1.0;
    if (stage.step == JobStep::Transcode && sending && currentStep(files_, stage) > currentStep(files_, stageNow_)) {
        if (!aheadGate_.admit(ahead_.value_or(Stage{}), stage, fraction))
            return;
        ahead_ = stage;
        aheadFraction_ = fraction;
        emit figuresChanged();
        return;
    }
    // The main row has caught up with the step made ahead. Left in place, the row ahead would add
    // its half step on top of what overallProgress counts for the same step. This comes before the
    // gate, so it happens even when the report itself is held back.
    if (ahead_ && currentStep(files_, stage) >= currentStep(files_, *ahead_))
        clearAhead();
    if (!gate_.admit(stageNow_, stage, fraction))
        return;
    setStage(stage);
    setFraction(fraction);
    // overall() reads the stage and fraction just set, so this has to come after them. The file's
    // speed follows the bytes sent, while the time left for the job follows the acknowledged ones.
    transfer_.report(stage, fraction, overall());
    emit transferChanged();
}

// --- One film's job ----------------------------------------------------------------

std::stop_source UploadRun::beginFilm()
{
    std::stop_source stop;
    // Copies of a stop_source share one stop state, so a request made through task_ reaches the
    // tokens of the one returned.
    task_ = stop;
    gate_.reset();
    sendingBytes_ = 0;
    ackedBytes_ = 0;
    clearAhead();
    transfer_.start();
    emit transferChanged();
    return stop;
}

void UploadRun::endFilm()
{
    // From here on stopFilm() has nothing to stop. Clearing the transfer figures as well keeps the
    // last film's speed from staying on show.
    task_.reset();
    clearAhead();
    transfer_.start();
    emit transferChanged();
}

JobEventFn UploadRun::events(std::shared_ptr<std::atomic<bool>> kept, std::function<void(QString)> notice)
{
    auto alive = std::weak_ptr<void>(alive_);
    // The job reports from its own threads; each report is applied on the
    // main thread, in the order posted, through the 0.1-second gate.
    return [this, alive, kept, notice](const JobEvent& e) {
        // Posted work may run after this call has returned, so each case copies the values it
        // needs out of `e`.
        switch (e.kind) {
        case JobEvent::Kind::Step:
            // The poster is made after the main file is sent: its row stays.
            if (e.step != JobStep::Poster)
                postToMain(alive, [this, stage = Stage{e.step, e.file}, f = e.fraction] { applyStep(stage, f); });
            break;
        case JobEvent::Kind::Sending: postToMain(alive, [this, bytes = e.bytes] { setSending(bytes); }); break;
        case JobEvent::Kind::Acknowledged:
            postToMain(alive, [this, bytes = e.bytes] { setAcknowledged(bytes); });
            break;
        case JobEvent::Kind::Notice:
            if (notice)
                postToMain(alive, [notice, text = noticeText(e.notice)] { notice(text); });
            break;
        // Set directly on the job's thread, not posted: the flag is atomic, and whoever waits for
        // the job can read it without waiting for the main thread's queue.
        case JobEvent::Kind::Kept: *kept = true; break;
        case JobEvent::Kind::Retry: break; // the window shows no retries
        }
    };
}

JobHooks UploadRun::hooks() const
{
    JobHooks hooks;
    hooks.oneStepAtATime = !overlap_;
    return hooks;
}

void UploadRun::cancel()
{
    // Set before the stop is requested, so whoever sees the film end because of it already finds
    // cancelled() true. stopFilm() alone leaves the flag as it is, which lets a list go on.
    cancelled_ = true;
    stopFilm();
}

void UploadRun::stopFilm()
{
    if (task_)
        task_->request_stop();
}

} // namespace zelvo
