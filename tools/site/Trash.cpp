/*
 * Renames unwanted paths into one folder, which is quick, and lets a single worker thread delete
 * them afterwards. The queue and both flags are shared under one mutex, which the worker releases
 * during each deletion so that discard() need not wait for it.
 */
#include "Trash.h"

#include <atomic>
#include <string>

namespace zelvo::site {

namespace fs = std::filesystem;

Trash::Trash(fs::path folder) : folder_(std::move(folder))
{
    fs::create_directories(folder_);
    std::error_code ec;
    // Names begin again at gone-1 in each run, so leftovers must go before the first rename.
    for (const auto& e : fs::directory_iterator(folder_, ec))
        fs::remove_all(e.path(), ec);
    worker_ = std::thread([this] { work(); });
}

Trash::~Trash()
{
    {
        std::lock_guard lock(mutex_);
        end_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void Trash::discard(const fs::path& path)
{
    static std::atomic<unsigned long> serial{0};
    fs::path moved = folder_ / ("gone-" + std::to_string(++serial));
    std::error_code ec;
    fs::rename(path, moved, ec);
    if (ec) {
        if (ec != std::errc::no_such_file_or_directory)
            fs::remove_all(path, ec);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(moved));
    }
    wake_.notify_one();
}

void Trash::drain()
{
    std::unique_lock lock(mutex_);
    // busy_ covers the path that has left the queue but is still being deleted.
    idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

void Trash::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return end_ || !queue_.empty(); });
        // Whatever is left at the end goes at the next start.
        if (end_)
            return;
        fs::path next = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        std::error_code ec;
        fs::remove_all(next, ec);
        lock.lock();
        busy_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
}

} // namespace zelvo::site
