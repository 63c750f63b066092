/*
 * Turns the two stored choices and the latest connection and power state into holds on uploads and
 * transcodes. A changed choice, a watcher report or the user's override goes into rules_ first and
 * then through applyHolds(), which compares the fresh holds with held_, moves the link and the
 * gate, rebuilds the line and emits the signals. Watcher reports arrive by way of postToMain(), so
 * they change this state on the main thread.
 */
#include "NetworkHolds.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>

#include "model/LinkSettings.h"
#include "model/OffMain.h"

namespace zelvo {

namespace {

// Shared with the command-line client, which obeys them when stored true.
const QString notOnMeteredKey = QStringLiteral("notOnMetered");
const QString notOnBatteryKey = QStringLiteral("notOnBattery");

} // namespace

NetworkHolds::NetworkHolds(QSettings& settings, LinkSettings& link, std::function<bool()> running, QObject* parent)
    : QObject(parent),
      settings_(settings),
      link_(link),
      running_(std::move(running))
{
    choices_.notOnMetered = settings_.value(notOnMeteredKey, true).toBool();
    choices_.notOnBattery = settings_.value(notOnBatteryKey, false).toBool();
    // The rules learn the choices here, but applyHolds() first runs when a state, a changed choice
    // or sendAnyway() comes in.
    rules_.setChoices(choices_);
}

NetworkHolds::~NetworkHolds() = default;

// The caller updates choices_ first: the rules are given choices_, not `on`, and a stale copy
// would leave the holds as they were.
void NetworkHolds::store(const QString& key, bool on)
{
    settings_.setValue(key, on);
    settings_.sync();
    rules_.setChoices(choices_);
    applyHolds();
}

void NetworkHolds::setNotOnMetered(bool on)
{
    if (on == choices_.notOnMetered)
        return;
    choices_.notOnMetered = on;
    store(notOnMeteredKey, on);
}

void NetworkHolds::setNotOnBattery(bool on)
{
    if (on == choices_.notOnBattery)
        return;
    choices_.notOnBattery = on;
    store(notOnBatteryKey, on);
}

void NetworkHolds::sendAnyway()
{
    rules_.sendAnyway();
    applyHolds();
}

void NetworkHolds::watch()
{
    if (watcher_)
        return;
    // The posted call carries a bare `this`; the weak token lets postToMain() drop a report still
    // queued when this object is gone.
    auto alive = std::weak_ptr<void>(alive_);
    watcher_ = std::make_unique<NetworkAndPowerWatcher>(
        [this, alive](NetworkAndPower state) { postToMain(alive, [this, state] { apply(state); }); });
}

void NetworkHolds::apply(NetworkAndPower state)
{
    rules_.setState(state);
    applyHolds();
}

void NetworkHolds::applyHolds()
{
    const Holds now = rules_.holds();
    const Holds before = held_;
    // Replaced before the link is touched or a signal goes out, so a slot that reads uploadsHeld()
    // sees the new answer.
    held_ = now;
    // Uploads pause through the link, as the user's pause does: its
    // connections close and a part not yet acknowledged goes again, whole.
    // Transcodes wait at the gate.
    if (now.uploads != before.uploads) {
        if (now.uploads)
            link_.pauseFor(PauseReason::Metered);
        else
            link_.resumeFor(PauseReason::Metered);
    }
    gate_->holdTranscodes(now.transcodes);
    QStringList lines;
    if (now.uploads)
        lines << QString::fromUtf8(rules_.uploadsLine());
    if (now.transcodes)
        lines << QString::fromUtf8(rules_.transcodesLine());
    heldLine_ = lines.join(QLatin1Char('\n'));
    emit changed();
    // Said only where something runs: a pause nobody waits on is news to no one.
    if (!running_ || !running_())
        return;
    if (now.uploads != before.uploads)
        emit said(now.uploads ? QCoreApplication::translate("NetworkHolds", "上传已暂停：按流量计费的网络")
                              : QCoreApplication::translate("NetworkHolds", "上传继续"));
    if (now.transcodes != before.transcodes)
        emit said(now.transcodes ? QCoreApplication::translate("NetworkHolds", "转码已暂停：正在使用电池")
                                 : QCoreApplication::translate("NetworkHolds", "转码继续"));
}

} // namespace zelvo
