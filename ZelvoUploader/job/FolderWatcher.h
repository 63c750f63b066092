// Watches one folder for finished films: a film is taken once it was
// written and closed (or moved in), and then left unchanged for the settle
// time. Films already there when the watch begins count as just arrived.
// Uses inotify (close-write and moved-to events), not polling; survives the
// folder being removed and made again. Plain C++ for the command line and
// the window alike.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "job/Journal.h"

namespace zelvo {

class FolderWatcher {
public:
    using Clock = std::chrono::steady_clock;
    // True for a film that needs no upload (already uploaded as it is now).
    using Done = std::function<bool(const std::filesystem::path&, const FileStamp&)>;
    // A line about the folder itself ("不见了", "又出现了"); optional.
    using Note = std::function<void(const std::string&)>;

    // Throws the system's error when inotify is not available.
    FolderWatcher(std::filesystem::path folder, Clock::duration settle, Done done = {}, Note note = {});
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // The next finished film, each once (again only when it changes); blocks
    // until there is one. Empty when `stop` fires.
    std::optional<std::filesystem::path> next(std::stop_token stop);

    // Gives `film` (one `next` gave) again once `after` has passed: a film
    // that failed for a temporary cause, or that another program was
    // sending. Sooner when it changes; never when it goes, or when it is
    // done by then.
    void again(const std::filesystem::path& film, Clock::duration after);

    const std::filesystem::path& folder() const { return folder_; }

private:
    struct Pending {
        FileStamp stamp;
        Clock::time_point due;
    };
    void attach();
    void detach();
    void consider(const std::string& name);
    void readEvents();
    std::optional<std::filesystem::path> takeSettled();
    int waitMillis() const;

    std::filesystem::path folder_;
    Clock::duration settle_;
    Done done_;
    Note note_;
    int inotify_ = -1;
    int wake_ = -1;
    int folderWatch_ = -1;
    int parentWatch_ = -1;
    bool attached_ = false;
    bool missingSaid_ = false;
    Clock::time_point retryAt_{};
    std::map<std::string, Pending> pending_;
};

} // namespace zelvo
