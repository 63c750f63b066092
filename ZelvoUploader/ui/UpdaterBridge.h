#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <future>
#include <list>
#include <memory>
#include <optional>
#include <thread>

namespace zelvo {
class Updater;
}

namespace zelvo::ui {

// Shows the self-updater to the window: its three values as properties that
// change on the main thread, and its two blocking calls run on threads of
// their own. When the installer wants the program to quit, the window is
// asked through `quitRequested` and answers with `answerQuit`.
class UpdaterBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant available READ available NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    // Installed by a system package: a release is named, not installed.
    Q_PROPERTY(bool systemPackage READ systemPackage CONSTANT)

public:
    explicit UpdaterBridge(Updater& updater, QObject* parent = nullptr);
    ~UpdaterBridge() override;

    QVariant available() const { return available_; }
    QString state() const { return state_; }
    bool working() const { return working_; }
    bool systemPackage() const;

    // Both take the site address as typed; nothing happens when it does not parse.
    Q_INVOKABLE void check(const QString& server);
    Q_INVOKABLE void install(const QString& server);
    // The window's answer to `quitRequested`: true when the program will end.
    Q_INVOKABLE void answerQuit(bool quitting);

signals:
    void changed();
    void quitRequested();

private:
    void refresh();
    void run(const QString& server, void (Updater::*call)(const std::string&, std::stop_token) noexcept);

    Updater& updater_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::atomic<bool> stopping_ = false;
    std::list<std::jthread> threads_;
    std::optional<std::promise<bool>> pendingQuit_;
    QVariant available_;
    QString state_;
    bool working_ = false;
};

} // namespace zelvo::ui
