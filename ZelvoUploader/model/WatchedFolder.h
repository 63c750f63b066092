// The watched folder: the folder and the project its finished films go to
// (remembered in the settings), and the thread that watches it while someone
// is signed in. Each finished film not yet uploaded to that place is handed
// to the model, on the main thread, which adds it to its list.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "job/UploadedRecord.h"
#include "job/WatchRetry.h"

class QSettings;

namespace zelvo {

class WatchedFolder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model owns the watched folder.")

    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    Q_PROPERTY(QString project READ project NOTIFY changed)

public:
    explicit WatchedFolder(QSettings& settings, QObject* parent = nullptr);
    ~WatchedFolder() override;

    QString folder() const;
    QString project() const;
    // Remembers the folder and its project; an empty folder turns watching
    // off. The watch itself begins with the next `watch`.
    void set(const QString& folder, const QString& projectId);

    // Watches the folder for films not in `record` for `site` and `account`
    // (stopping the watch before), each handed to `arrived` on the main
    // thread; nothing when no folder or project is set.
    using Arrived = std::function<void(std::filesystem::path)>;
    void watch(const std::filesystem::path& record, const std::string& site, const std::string& account,
               Arrived arrived);
    void stop();

    // How long a film stays unchanged before it is taken; for a watch begun
    // after this call.
    void setSettle(std::chrono::steady_clock::duration settle) { settle_ = settle; }
    // When a film that failed for a cause that may pass is tried again.
    const WatchRetry& retry() const { return retry_; }
    void setRetry(std::chrono::steady_clock::duration first)
    {
        retry_.first = first;
        retry_.nameEvery = first * 120;
    }

signals:
    void changed();

private:
    QSettings& settings_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<std::jthread> watcher_;
    std::chrono::steady_clock::duration settle_ = std::chrono::seconds(30);
    WatchRetry retry_ = WatchRetry::fromEnvironment();
};

} // namespace zelvo
