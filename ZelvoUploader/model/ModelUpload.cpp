// The upload half of the model: opening a file, running, cancelling and
// resetting an upload, and the progress figures.
#include "Model.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include <QFileInfo>
#include <QSettings>

#include "job/FilmLock.h"
#include "job/UploadedRecord.h"
#include "media/Ladder.h"
#include "media/Poster.h"
#include "media/Probe.h"
#include "media/UploadChoices.h"
#include "model/Convert.h"
#include "model/Failure.h"
#include "model/OffMain.h"
#include "model/Progress.h"
#include "model/StageText.h"

namespace zelvo {

namespace fs = std::filesystem;

namespace {

// The film's own unfinished upload for this site, account and project, or a
// new one.
Journal journalFor(const JournalStore& store, const std::string& site, const std::string& account, const fs::path& file,
                   const JobOptions& options)
{
    Journal wanted = newJournal(site, account, file, options);
    for (const Journal& j : store.list())
        if (j.site == site && j.account == account && j.source == wanted.source && j.projectId == options.projectId)
            return j;
    return wanted;
}

} // namespace

// --- Property access ----------------------------------------------------------

void Model::setFile(const QUrl& file)
{
    assign(file_, file, &Model::fileChanged);
}

// Here, in setThumb and in setResult the values have no cheap equality:
// anything but none after none counts as a change.
void Model::setInfo(std::optional<MediaInfo> info)
{
    if (!info_ && !info)
        return;
    info_ = std::move(info);
    emit infoChanged();
    emit figuresChanged();
}

QVariant Model::infoValue() const
{
    return info_ ? QVariant(toVariant(*info_)) : QVariant();
}

void Model::setName(const QString& name)
{
    assign(name_, name, &Model::nameChanged);
}

void Model::setThumb(const QImage& image, const QByteArray& jpeg)
{
    if (thumb_.isNull() && image.isNull())
        return;
    thumb_ = image;
    thumbJpeg_ = image.isNull() ? QByteArray() : jpeg;
    emit thumbChanged();
}

QUrl Model::thumbUrl() const
{
    if (thumbJpeg_.isEmpty())
        return {};
    return QUrl(QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(thumbJpeg_.toBase64()));
}

void Model::setPicked(std::set<int> picked)
{
    assign(picked_, std::move(picked), &Model::pickedChanged, &Model::figuresChanged);
}

QVariantList Model::pickedValue() const
{
    QVariantList out;
    for (int q : picked_)
        out << q;
    return out;
}

void Model::setPickedValue(const QVariantList& picked)
{
    std::set<int> values;
    for (const QVariant& v : picked)
        values.insert(v.toInt());
    setPicked(std::move(values));
}

void Model::pick(int shortSide, bool on)
{
    std::set<int> values = picked_;
    if (on)
        values.insert(shortSide);
    else
        values.erase(shortSide);
    setPicked(std::move(values));
}

void Model::setRawOriginal(bool on)
{
    assign(rawOriginal_, on, &Model::rawOriginalChanged);
}

void Model::setOverlap(bool on)
{
    if (overlap_ == on)
        return;
    overlap_ = on;
    settings_->setValue(QStringLiteral("overlap"), on);
    settings_->sync();
    emit overlapChanged();
}

void Model::setRunning(bool on)
{
    assign(running_, on, &Model::runningChanged);
}

void Model::setStage(const Stage& stage)
{
    stageNow_ = stage;
    assign(stage_, stageText(stage), &Model::stageChanged, &Model::figuresChanged);
}

QString Model::stageAction() const
{
    return zelvo::stageAction(stageNow_);
}

QString Model::aheadStage() const
{
    return ahead_ ? stageText(*ahead_) : QString();
}

QString Model::aheadAction() const
{
    return ahead_ ? zelvo::stageAction(*ahead_) : QString();
}

void Model::setFraction(double fraction)
{
    assign(fraction_, fraction, &Model::fractionChanged, &Model::figuresChanged);
}

void Model::setResult(std::optional<Result> result)
{
    if (!result_ && !result)
        return;
    result_ = std::move(result);
    emit resultChanged();
}

QVariant Model::resultValue() const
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

// --- Progress figures ------------------------------------------------------------

std::vector<int> Model::offeredQualities() const
{
    return info_ ? availableQualities(*info_) : std::vector<int>{};
}

QVariantList Model::offered() const
{
    QVariantList out;
    for (int q : offeredQualities())
        out << q;
    return out;
}

QStringList Model::steps() const
{
    return stepLabels(offeredQualities(), picked_);
}

std::vector<int> Model::files() const
{
    return stepFiles(offeredQualities(), picked_);
}

int Model::current() const
{
    return currentStep(files(), stageNow_);
}

double Model::fraction() const
{
    if (sendingBytes_ <= 0 || !stageNow_.sending())
        return fraction_;
    const double acked = std::clamp(static_cast<double>(ackedBytes_) / static_cast<double>(sendingBytes_), 0.0, 1.0);
    return std::min(fraction_, acked);
}

namespace {

// The rendition made ahead counts its transcoding half as it goes.
double withAhead(double running, int ahead, double aheadFraction, qsizetype steps)
{
    if (ahead >= 0)
        running += std::clamp(aheadFraction, 0.0, 1.0) * 0.5 / double(std::max<qsizetype>(steps, 1));
    return std::min(running, 1.0);
}

} // namespace

double Model::overall() const
{
    return withAhead(overallProgress(files(), stageNow_, fraction()), ahead(), aheadFraction_, files().size());
}

double Model::overallSent() const
{
    return withAhead(overallProgress(files(), stageNow_, fraction_), ahead(), aheadFraction_, files().size());
}

void Model::setSending(std::int64_t bytes)
{
    sendingBytes_ = std::max<std::int64_t>(0, bytes);
    ackedBytes_ = 0;
    transfer_.setFileBytes(bytes);
    emit fractionChanged();
    emit figuresChanged();
}

void Model::setAcknowledged(std::int64_t bytes)
{
    assign(ackedBytes_, bytes, &Model::fractionChanged, &Model::figuresChanged);
}

void Model::clearAhead()
{
    aheadGate_.reset();
    if (!ahead_)
        return;
    ahead_.reset();
    aheadFraction_ = 0;
    emit figuresChanged();
}

int Model::ahead() const
{
    return ahead_ ? currentStep(files(), *ahead_) : -1;
}

// --- Opening a file -----------------------------------------------------------------

QCoro::Task<> Model::openAsync(QUrl file)
{
    if (running_)
        co_return;
    setResult(std::nullopt);
    setInfo(std::nullopt);
    setFile(QUrl());
    setThumb(QImage(), {});
    QCoro::Task<> wrapped = work([this, file]() -> QCoro::Task<> {
        QCoro::Task<> opening = openFile(file);
        co_await opening;
    });
    co_await wrapped;
}

QCoro::Task<> Model::openFile(QUrl file)
{
    std::filesystem::path path = file.toLocalFile().toStdString();
    auto measuring = offMain(alive_, [path] { return probe(path); });
    MediaInfo info = co_await measuring;
    setFile(file);
    setInfo(info);
    setName(QString::fromStdString(nameWithoutExtension(QFileInfo(file.toLocalFile()).fileName().toStdString())));
    // A movie without a poster still opens; the frame just stays dark.
    QByteArray jpeg;
    try {
        auto grabbing = offMain(alive_, [path, d = info.duration] { return posterJPEG(path, d); });
        std::string bytes = co_await grabbing;
        jpeg = QByteArray::fromStdString(bytes);
    } catch (...) {
    }
    if (!jpeg.isEmpty())
        setThumb(QImage::fromData(jpeg, "JPEG"), jpeg);
}

// --- Running an upload ----------------------------------------------------------------

JobOptions Model::chosenOptions() const
{
    JobOptions options;
    options.projectId = projectId_.toStdString();
    options.name = uploadName(name_.toStdString());
    options.qualities = chosenQualities(offeredQualities(), picked_);
    options.rawOriginal = rawOriginal_;
    return options;
}

void Model::start()
{
    if (listed()) {
        startList();
        return;
    }
    if (!session_->api() || file_.isEmpty() || !info_ || projectId_.isEmpty())
        return;
    // None when the film's unfinished upload was made with other choices:
    // `mismatch` asks the user first.
    std::shared_ptr<Journal> journal = journalForStart(chosenOptions());
    if (!journal)
        return;

    setRunning(true);
    setResult(std::nullopt);
    setError({});
    setStage(Stage{});
    setFraction(0);
    std::shared_ptr<void> activity = activity_ ? activity_() : nullptr;
    upload(session_->api(), std::move(journal), *info_, std::move(activity));
}

JobEventFn Model::progressEvents(std::weak_ptr<void> alive, std::shared_ptr<std::atomic<bool>> kept, bool notices)
{
    return [this, alive, kept, notices](const JobEvent& e) {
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
            if (notices)
                postToMain(alive, [this, text = noticeText(e.notice)] { setUnfinished(text); });
            break;
        case JobEvent::Kind::Kept: *kept = true; break;
        case JobEvent::Kind::Retry: break; // the window shows no retries
        }
    };
}

JobHooks Model::progressHooks() const
{
    JobHooks hooks;
    hooks.oneStepAtATime = !overlap_;
    return hooks;
}

QCoro::Task<Model::FilmEnd> Model::runFilm(std::shared_ptr<const ZelvoAPI> api, FilmRun run)
{
    std::stop_source stop;
    task_ = stop;
    gate_.reset();
    sendingBytes_ = 0;
    ackedBytes_ = 0;
    clearAhead();
    transfer_.start();
    emit transferChanged();
    auto alive = std::weak_ptr<void>(alive_);
    // The job reports from its own threads; each report is applied on the main
    // thread, in the order posted, through the 0.1-second gate.
    auto kept = std::make_shared<std::atomic<bool>>(false);
    JobEventFn report = progressEvents(alive, kept, run.notices);
    JobHooks hooks = progressHooks();
    std::function<void()> waiting;
    if (run.notices)
        waiting = [this, alive] {
            postToMain(alive, [this] {
                setUnfinished(QStringLiteral("这部影片正在另一个窗口或终端里上传到这个项目，等它结束…"));
            });
        };
    struct Ran {
        JobResult done;
        QString unrecorded;
    };
    FilmEnd end;
    try {
        // The journal is the job's alone until it returns.
        auto job = offMain(alive_,
                           [api, run, report, stop, hooks, waiting, store = store_, runJob = runJob_,
                            locks = stateFile("locks"), record = UploadedRecord(stateFile("uploaded.json")),
                            to = UploadTarget{api->base(), account(), run.options.projectId}]() -> Ran {
                               // One program at a time sends a film to a project; one that
                               // waited finds it made, or its upload kept to continue.
                               const FilmLock lock = FilmLock::take(locks, run.file, to, stop.get_token(), waiting);
                               if (run.stamp && lock.waited())
                                   if (std::optional<UploadedFilm> made = record.find(run.file, *run.stamp, to))
                                       return Ran{JobResult{VersionInfo{made->versionId, made->number}, made->failures,
                                                            made->renditions},
                                                  {}};
                               Journal own = run.journal
                                                 ? Journal()
                                                 : journalFor(store, to.site, to.account, run.file, run.options);
                               Journal& journal = run.journal ? *run.journal : own;
                               Ran ran{runJob(*api, journal, store, run.info, report, stop.get_token(), hooks), {}};
                               // Remembered while the lock is held, so that the next holder finds it.
                               if (run.stamp) {
                                   try {
                                       record.add(run.file, *run.stamp, to,
                                                  UploadedFilm{api->versionAddress(to.projectId, ran.done.version.id),
                                                               ran.done.version.id, ran.done.version.number,
                                                               ran.done.renditions, ran.done.failures});
                                   } catch (...) {
                                       ran.unrecorded = describe(std::current_exception());
                                   }
                               }
                               return ran;
                           });
        Ran ran = co_await job;
        end.address = api->versionAddress(run.options.projectId, ran.done.version.id);
        end.done = std::move(ran.done);
        end.unrecorded = std::move(ran.unrecorded);
    } catch (...) {
        end.failure = std::current_exception();
        end.kept = *kept;
        end.stopped = cancellation(end.failure) || stop.stop_requested();
    }
    task_.reset();
    clearAhead();
    transfer_.start();
    emit transferChanged();
    co_return end;
}

QCoro::Task<> Model::upload(std::shared_ptr<const ZelvoAPI> api, std::shared_ptr<Journal> journal, MediaInfo info,
                            std::shared_ptr<void> activity)
{
    JobOptions options;
    options.projectId = journal->projectId;
    FilmRun run{.file = fs::path(journal->source),
                .info = std::move(info),
                .options = std::move(options),
                .journal = journal,
                .stamp = std::nullopt,
                .notices = true};
    QCoro::Task<FilmEnd> running = runFilm(api, std::move(run));
    FilmEnd end = co_await running;
    if (end.done) {
        if (resume_ && resume_->id == journal->id)
            setResumable(std::nullopt);
        forgetUnfinished(journal->id);
        setResult(Result{end.done->version, end.done->failures, journal->projectId, end.address, end.done->renditions});
    } else {
        // An upload kept for later (network gone, signed out) is offered again.
        if (end.kept) {
            setResumable(*journal);
        } else {
            if (resume_ && resume_->id == journal->id)
                setResumable(std::nullopt);
            forgetUnfinished(journal->id);
        }
        // Whatever a cancelled job ends with, the user asked for it: no message.
        if (!end.stopped && !signedOutBy(end.failure))
            setError(describe(end.failure));
    }
    setRunning(false);
    activity.reset();
    emit uploadFinished();
    // Films handed over meanwhile follow, as a list.
    if (!queued_.isEmpty())
        addFiles(std::exchange(queued_, {}));
}

void Model::applyStep(const Stage& stage, double fraction)
{
    // A rendition transcoded while an earlier file is still being sent
    // runs in a row of its own; the row of the file being sent stays.
    // Until the site answers the start of an upload, its size is not told:
    // no byte figures of the file before.
    if (stage.step == JobStep::Start)
        setSending(0);
    const std::vector<int> all = files();
    const bool sending = !stageNow_.sending() || fraction_ < 1.0;
    if (stage.step == JobStep::Transcode && sending && currentStep(all, stage) > currentStep(all, stageNow_)) {
        if (!aheadGate_.admit(ahead_.value_or(Stage{}), stage, fraction))
            return;
        ahead_ = stage;
        aheadFraction_ = fraction;
        emit figuresChanged();
        return;
    }
    if (ahead_ && currentStep(all, stage) >= currentStep(all, *ahead_))
        clearAhead();
    if (!gate_.admit(stageNow_, stage, fraction))
        return;
    setStage(stage);
    setFraction(fraction);
    transfer_.report(stage, fraction, overall());
    emit transferChanged();
}

QVariantMap Model::transferValue() const
{
    const Transfer::Figures& t = transfer_.figures();
    return QVariantMap{
        {"sending", t.sending},          {"sent", static_cast<double>(t.sent)}, {"total", static_cast<double>(t.total)},
        {"speed", t.speed.value_or(-1)}, {"left", t.left.value_or(-1)},         {"jobLeft", t.jobLeft.value_or(-1)},
    };
}

void Model::cancel()
{
    stopList_ = true;
    if (task_)
        task_->request_stop();
}

void Model::reset()
{
    // A finished list goes too: the frame is empty for the next film or list.
    if (listed() && !running_) {
        films_.setFilms({});
        listNote_.clear();
        emit listChanged();
    }
    clearOpened();
    setError({});
}

} // namespace zelvo
