// Folders the site no longer needs, removed off the request path: removing
// the thousands of part records of a big upload takes seconds, and a
// complete or abort must not wait for that.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace zelvo::site {

class Trash {
public:
    // `folder` lies on the same file system as everything discarded; it is
    // emptied now (leftovers of a run that ended before its removals did).
    explicit Trash(std::filesystem::path folder);
    ~Trash();
    Trash(const Trash&) = delete;
    Trash& operator=(const Trash&) = delete;

    // Moves `path` out of the way at once and removes it soon after. A
    // missing path is no error; a path that cannot be moved is removed here.
    void discard(const std::filesystem::path& path);

    // Returns once everything discarded so far is gone (tests).
    void drain();

private:
    void work();

    std::filesystem::path folder_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::filesystem::path> queue_;
    bool busy_ = false;
    bool end_ = false;
    std::thread worker_;
};

} // namespace zelvo::site
