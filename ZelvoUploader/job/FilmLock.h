// Only one process uploads a given film to a given place (site, account,
// project) at a time, whatever mix of `zelvo upload`, `zelvo watch` and
// windows: each holds a lock (flock) on a small file in the user's state
// folder named after the film and the place. The kernel frees the lock when
// its holder ends, however it ends, so a crash leaves nothing held.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

#include "job/UploadedRecord.h"

namespace zelvo {

class FilmLock {
public:
    // Takes the lock of `film` at `to` in `folder` (made 0700), or none when
    // another holds it. Throws the file system's error.
    static std::optional<FilmLock> tryTake(const std::filesystem::path& folder, const std::filesystem::path& film,
                                           const UploadTarget& to);
    // Takes it, waiting while another holds it: `busy` is told once when
    // the wait begins. CancelledError when `stop` fires meanwhile.
    static FilmLock take(const std::filesystem::path& folder, const std::filesystem::path& film, const UploadTarget& to,
                         std::stop_token stop, const std::function<void()>& busy = {});

    FilmLock(FilmLock&& other) noexcept;
    FilmLock& operator=(FilmLock&&) = delete;
    ~FilmLock();

    // Whether another held it first: the film may have been made meanwhile.
    bool waited() const { return waited_; }

private:
    FilmLock(std::filesystem::path file, int fd) : file_(std::move(file)), fd_(fd) {}

    std::filesystem::path file_;
    int fd_ = -1;
    bool waited_ = false;
};

// …/zelvo-uploader/locks in the user's state folder.
std::filesystem::path filmLockFolder();

} // namespace zelvo
