// The model's care for the connection and the battery: the two remembered
// choices, what NetworkManager and UPower say, and the holds they make on
// every upload the model runs (before the next part; a transcode at its next
// report), with one line and one announcement when they change.
#include "Model.h"

#include <QSettings>

#include "model/OffMain.h"

namespace zelvo {

namespace {

// Shared with the command-line client, which obeys them when stored true.
const QString notOnMeteredKey = QStringLiteral("notOnMetered");
const QString notOnBatteryKey = QStringLiteral("notOnBattery");

} // namespace

void Model::loadHoldChoices()
{
    choices_.notOnMetered = settings_->value(notOnMeteredKey, true).toBool();
    choices_.notOnBattery = settings_->value(notOnBatteryKey, false).toBool();
    rules_.setChoices(choices_);
}

// Uploads wait in the job's events, between parts: safe while the window
// sends one part at a time. Once the window's client has a LinkControl (its
// own pause), the metered hold should pause that instead, as `zelvo` does, so
// that no connection is left waiting mid-part.
Model::JobRunner Model::heldRunner(JobRunner run) const
{
    return [holds = std::shared_ptr<const HoldGate>(holds_), run = std::move(run)](
               const ZelvoAPI& api, Journal& journal, const JournalStore& store, const MediaInfo& info,
               const JobEventFn& events, std::stop_token stop, const JobHooks& hooks) {
        return run(api, journal, store, info, heldEvents(events, holds, stop), stop, hooks);
    };
}

void Model::setNotOnMetered(bool on)
{
    if (on == choices_.notOnMetered)
        return;
    choices_.notOnMetered = on;
    settings_->setValue(notOnMeteredKey, on);
    settings_->sync();
    rules_.setChoices(choices_);
    applyHolds();
}

void Model::setNotOnBattery(bool on)
{
    if (on == choices_.notOnBattery)
        return;
    choices_.notOnBattery = on;
    settings_->setValue(notOnBatteryKey, on);
    settings_->sync();
    rules_.setChoices(choices_);
    applyHolds();
}

void Model::sendAnyway()
{
    rules_.sendAnyway();
    applyHolds();
}

void Model::watchNetworkAndPower()
{
    if (networkPower_)
        return;
    auto alive = std::weak_ptr<void>(alive_);
    networkPower_ = std::make_unique<NetworkAndPowerWatcher>(
        [this, alive](NetworkAndPower state) { postToMain(alive, [this, state] { applyNetworkAndPower(state); }); });
}

void Model::applyNetworkAndPower(NetworkAndPower state)
{
    rules_.setState(state);
    applyHolds();
}

void Model::applyHolds()
{
    const Holds now = rules_.holds();
    const Holds before = held_;
    held_ = now;
    holds_->holdUploads(now.uploads);
    holds_->holdTranscodes(now.transcodes);
    QStringList lines;
    if (now.uploads)
        lines << QString::fromStdString(rules_.uploadsLine());
    if (now.transcodes)
        lines << QString::fromStdString(rules_.transcodesLine());
    heldLine_ = lines.join(QLatin1Char('\n'));
    emit holdsChanged();
    // Said only where something runs: a pause nobody waits on is news to no one.
    if (!running_)
        return;
    if (now.uploads != before.uploads)
        emit holdsSaid(now.uploads ? QStringLiteral("上传已暂停：按流量计费的网络") : QStringLiteral("上传继续"));
    if (now.transcodes != before.transcodes)
        emit holdsSaid(now.transcodes ? QStringLiteral("转码已暂停：正在使用电池") : QStringLiteral("转码继续"));
}

} // namespace zelvo
