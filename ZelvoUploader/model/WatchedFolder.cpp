/*
 * Remembers a folder and a project in the settings and runs one thread that waits for finished
 * films there. The settings are the only store of the choice, read afresh by each getter, so set()
 * alone does not affect a thread already running. watch() gives its thread copies of everything it
 * works with, and films come back through postToMain with a weak reference to alive_.
 */
#include "WatchedFolder.h"

#include <QSettings>

#include "job/FolderWatcher.h"
#include "model/OffMain.h"

namespace zelvo {

namespace fs = std::filesystem;

namespace {

const QString folderKey = QStringLiteral("watchFolder");
const QString projectKey = QStringLiteral("watchProject");

} // namespace

WatchedFolder::WatchedFolder(QSettings& settings, QObject* parent) : QObject(parent), settings_(settings)
{
}

WatchedFolder::~WatchedFolder() = default;

QString WatchedFolder::folder() const
{
    return settings_.value(folderKey).toString();
}

QString WatchedFolder::project() const
{
    return settings_.value(projectKey).toString();
}

void WatchedFolder::set(const QString& folder, const QString& projectId)
{
    settings_.setValue(folderKey, folder);
    settings_.setValue(projectKey, projectId);
    settings_.sync();
    emit changed();
}

void WatchedFolder::stop()
{
    watcher_.reset(); // stops and joins it
}

void WatchedFolder::watch(const fs::path& record, const std::string& site, const std::string& account, Arrived arrived)
{
    // Stopped before the checks below, so a watch call after the folder was cleared ends the old
    // watch too. This blocks until the old thread has finished.
    stop();
    const QString folder = this->folder();
    if (folder.isEmpty() || project().isEmpty())
        return;
    auto alive = std::weak_ptr<void>(alive_);
    watcher_ = std::make_unique<std::jthread>(
        [alive, arrived, folder = fs::path(folder.toStdString()), settle = settle_, record = UploadedRecord(record),
         to = UploadTarget{site, account, project().toStdString()}](std::stop_token stop) {
            try {
                // The filter refers to `record` and `to` in this closure, which outlives the
                // watcher declared here.
                FolderWatcher watcher(folder, settle,
                                      [&](const fs::path& f, const FileStamp& s) { return record.contains(f, s, to); });
                // An empty result ends the loop and with it the thread. Each film is copied into
                // its own post, as `film` is gone by the next round.
                while (std::optional<fs::path> film = watcher.next(stop))
                    postToMain(alive, [arrived, file = *film] { arrived(file); });
            } catch (...) {
                // No inotify: the folder is simply not watched.
            }
        });
}

} // namespace zelvo
