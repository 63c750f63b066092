/*
 * Keeps the user's speed limit, connection count and pause in the settings and carries them to the
 * shared link control. The constructor reads the stored values and applies them; a setter that
 * finds a real change updates its field, stores it, calls apply() and signals. Since apply()
 * builds the rate anew from the fields, a field has to be set before it runs.
 */
#include "LinkSettings.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QSettings>

namespace zelvo {

namespace {

const QString limitedKey = QStringLiteral("limited");
const QString limitKey = QStringLiteral("limitMB");
const QString daytimeKey = QStringLiteral("limitDaytimeOnly");
const QString connectionsKey = QStringLiteral("connections");
const QString pausedKey = QStringLiteral("paused");

// "2", "0.5", "12.5": as few figures as the value needs.
QString megabytes(double mb)
{
    return QString::number(mb, 'g', 4);
}

} // namespace

LinkSettings::LinkSettings(QSettings& settings, QObject* parent) : QObject(parent), settings_(settings)
{
    limited_ = settings_.value(limitedKey, false).toBool();
    const double mb = settings_.value(limitKey, limitMB_).toDouble();
    // Text that is no number reads as 0 and, like a negative or infinite value, leaves the default
    // of 2 standing; 0.02 is raised to 0.1.
    if (std::isfinite(mb) && mb > 0)
        limitMB_ = std::clamp(mb, kLeastLimitMB, kMostLimitMB);
    daytimeOnly_ = settings_.value(daytimeKey, false).toBool();
    connections_ = std::clamp(settings_.value(connectionsKey, connections_).toInt(), 1, kMostConnections);
    // Goes straight to the control, as pauseFor() would write back the value just read.
    if (settings_.value(pausedKey, false).toBool())
        control_->pause(PauseReason::User);
    apply();
}

void LinkSettings::store(const QString& key, const QVariant& value)
{
    settings_.setValue(key, value);
    // Written at once, so that a process ending without the usual flush does not lose the choice.
    settings_.sync();
}

void LinkSettings::apply()
{
    control_->setConnections(connections_);
    RateSchedule rate;
    if (limited_) {
        const auto bytes = static_cast<std::int64_t>(std::llround(limitMB_ * 1e6));
        // By day only, the limit begins at minute 480 and the entry without a value lifts it at
        // minute 1140; otherwise one entry at minute 0 holds it. 2 MB gives 2,000,000 bytes.
        if (daytimeOnly_)
            rate.entries = {{kDayStarts, bytes}, {kDayEnds, std::nullopt}};
        else
            rate.entries = {{0, bytes}};
    }
    control_->setRate(std::move(rate));
}

void LinkSettings::setLimited(bool on)
{
    if (on == limited_)
        return;
    limited_ = on;
    store(limitedKey, on);
    apply();
    emit changed();
}

void LinkSettings::setLimitMB(double mb)
{
    if (!std::isfinite(mb) || mb <= 0)
        return;
    mb = std::clamp(mb, kLeastLimitMB, kMostLimitMB);
    // Compared after clamping, so 20000 changes nothing when the limit is already 10000.
    if (mb == limitMB_)
        return;
    limitMB_ = mb;
    store(limitKey, mb);
    apply();
    emit changed();
}

void LinkSettings::setDaytimeOnly(bool on)
{
    if (on == daytimeOnly_)
        return;
    daytimeOnly_ = on;
    store(daytimeKey, on);
    apply();
    emit changed();
}

QString LinkSettings::limitText() const
{
    if (!limited_)
        return QCoreApplication::translate("LinkSettings", "不限速");
    const QString rate = QCoreApplication::translate("LinkSettings", "限速 %1 MB/s").arg(megabytes(limitMB_));
    return daytimeOnly_ ? QStringLiteral("08:00–19:00 ") + rate : rate;
}

void LinkSettings::setConnections(int n)
{
    n = std::clamp(n, 1, kMostConnections);
    if (n == connections_)
        return;
    connections_ = n;
    store(connectionsKey, n);
    apply();
    emit changed();
}

void LinkSettings::pauseFor(PauseReason why)
{
    // Read before the control changes, because paused() asks the control itself. A repeated user
    // pause is then neither stored nor signalled, and other reasons reach the control without
    // being remembered.
    const bool before = paused();
    control_->pause(why);
    if (why == PauseReason::User && !before) {
        store(pausedKey, true);
        emit pausedChanged();
    }
}

void LinkSettings::resumeFor(PauseReason why)
{
    const bool before = paused();
    control_->resume(why);
    if (why == PauseReason::User && before) {
        store(pausedKey, false);
        emit pausedChanged();
    }
}

} // namespace zelvo
