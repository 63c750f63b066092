// The window's care for the connection and the battery: the two remembered
// choices ("按流量计费的网络上暂停上传", on unless turned off, and
// "使用电池时暂停转码", off unless turned on), what NetworkManager and UPower
// say, and the holds they make on every upload the model runs, with one line
// and one announcement when they change.
#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "job/HoldGate.h"
#include "job/NetworkAndPower.h"
#include "job/NetworkPowerRules.h"

class QSettings;

namespace zelvo {

class LinkSettings;

class NetworkHolds : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model owns the network and power holds.")

    Q_PROPERTY(bool notOnMetered READ notOnMetered WRITE setNotOnMetered NOTIFY changed)
    Q_PROPERTY(bool notOnBattery READ notOnBattery WRITE setNotOnBattery NOTIFY changed)
    // What they hold back now, in one line; empty when nothing.
    Q_PROPERTY(QString heldLine READ heldLine NOTIFY changed)
    Q_PROPERTY(bool uploadsHeld READ uploadsHeld NOTIFY changed)

public:
    // Uploads pause through `link` (a pause for the metered connection);
    // `running` says whether an upload runs, to be told of a change.
    NetworkHolds(QSettings& settings, LinkSettings& link, std::function<bool()> running, QObject* parent = nullptr);
    ~NetworkHolds() override;

    bool notOnMetered() const { return choices_.notOnMetered; }
    void setNotOnMetered(bool on);
    bool notOnBattery() const { return choices_.notOnBattery; }
    void setNotOnBattery(bool on);
    QString heldLine() const { return heldLine_; }
    bool uploadsHeld() const { return held_.uploads; }
    // Where transcodes wait while on battery.
    std::shared_ptr<const HoldGate> gate() const { return gate_; }

    // "仍然上传": uploads go on while this metered connection lasts.
    Q_INVOKABLE void sendAnyway();
    // Follows NetworkManager and UPower on the system bus from now on.
    void watch();
    // What the watcher says, applied (tests may say it themselves).
    void apply(NetworkAndPower state);

signals:
    void changed();
    // Uploads or transcodes have paused or gone on by themselves: one
    // sentence, for announcements.
    void said(const QString& text);

private:
    void store(const QString& key, bool on);
    void applyHolds();

    QSettings& settings_;
    LinkSettings& link_;
    std::function<bool()> running_;
    NetworkPowerChoices choices_;
    NetworkPowerRules rules_;
    std::shared_ptr<HoldGate> gate_ = std::make_shared<HoldGate>();
    Holds held_;
    QString heldLine_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Last, so that its thread has ended before anything it posts to goes.
    std::unique_ptr<NetworkAndPowerWatcher> watcher_;
};

} // namespace zelvo
