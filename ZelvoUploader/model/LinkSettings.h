// The window's hold on the program's link: the speed limit and the most
// connections the user chose (remembered in the settings), and pause. Every
// upload the model runs sends through `control()`; a change applies to the
// upload under way within a fraction of a second.
#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "service/LinkControl.h"

class QSettings;

namespace zelvo {

class LinkSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model owns the link settings.")

    // "限速": off, or `limitMB` megabytes (10^6 bytes) per second; with
    // `daytimeOnly` only from 08:00 to 19:00, local time.
    Q_PROPERTY(bool limited READ limited WRITE setLimited NOTIFY changed)
    Q_PROPERTY(double limitMB READ limitMB WRITE setLimitMB NOTIFY changed)
    Q_PROPERTY(bool daytimeOnly READ daytimeOnly WRITE setDaytimeOnly NOTIFY changed)
    // The limit in words ("不限速", "限速 2 MB/s", "08:00–19:00 限速 2 MB/s").
    Q_PROPERTY(QString limitText READ limitText NOTIFY changed)
    // The most connections one file's parts use; 1 sends them one after another.
    Q_PROPERTY(int connections READ connections WRITE setConnections NOTIFY changed)
    Q_PROPERTY(int mostConnections READ mostConnections CONSTANT)
    // Paused by the user ("暂停"); other reasons do not show here.
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)

public:
    static constexpr int kMostConnections = 64;
    static constexpr double kLeastLimitMB = 0.1;
    static constexpr double kMostLimitMB = 10000;
    // The hours that "只在 08:00–19:00 限速" names, in minutes of the day.
    static constexpr int kDayStarts = 8 * 60;
    static constexpr int kDayEnds = 19 * 60;

    // Reads the choices, and a pause the last run was quit in, from `settings`.
    explicit LinkSettings(QSettings& settings, QObject* parent = nullptr);

    std::shared_ptr<LinkControl> control() const { return control_; }

    bool limited() const { return limited_; }
    void setLimited(bool on);
    double limitMB() const { return limitMB_; }
    void setLimitMB(double mb);
    bool daytimeOnly() const { return daytimeOnly_; }
    void setDaytimeOnly(bool on);
    QString limitText() const;
    int connections() const { return connections_; }
    void setConnections(int n);
    int mostConnections() const { return kMostConnections; }

    // The user's pause and continue. Remembered, so that an upload quit
    // while paused is offered paused by the next run.
    Q_INVOKABLE void pause() { pauseFor(PauseReason::User); }
    Q_INVOKABLE void resume() { resumeFor(PauseReason::User); }
    bool paused() const { return control_->pausedFor(PauseReason::User); }
    // Any reason's pause: the uploads go on once no reason holds them.
    void pauseFor(PauseReason why);
    void resumeFor(PauseReason why);

signals:
    void changed();
    void pausedChanged();

private:
    void store(const QString& key, const QVariant& value);
    void apply();

    QSettings& settings_;
    std::shared_ptr<LinkControl> control_ = std::make_shared<LinkControl>();
    bool limited_ = false;
    double limitMB_ = 2;
    bool daytimeOnly_ = false;
    int connections_ = LinkControl::kDefaultConnections;
};

} // namespace zelvo
