#include "PartPool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "LinkControl.h"
#include "common/Errors.h"
#include "common/Messages.h"

namespace zelvo {

namespace {

using Clock = std::chrono::steady_clock;

// More connections count as helping only when they bring this much more.
constexpr double kRising = 1.15;
// After more connections did not help, try again after this long: the
// path may have changed, or a limit been lifted.
constexpr auto kPlateau = std::chrono::seconds(10);

void readSlice(const PartPoolSetup& s, const PartSlice& slice, char* into)
{
    std::int64_t got = 0;
    while (got < slice.length) {
        ssize_t r = ::pread(s.fd, into + got, static_cast<std::size_t>(slice.length - got), slice.offset + got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw std::filesystem::filesystem_error(_("读取文件失败"), s.file,
                                                    std::error_code(errno, std::generic_category()));
        if (r == 0)
            break; // the file shrank
        got += r;
    }
    if (got < slice.length)
        throw AppError(_("读取文件失败"));
}

class Pool {
public:
    Pool(const PartPoolSetup& s, const SendPartFn& send, const PartAckFn& ack, const PartProgressFn& progress,
         std::stop_token stop)
        : s_(s),
          send_(send),
          ack_(ack),
          progress_(progress),
          wake_(stop, [this] { stopAll(); }),
          longest_(std::max_element(s.parts.begin(), s.parts.end(),
                                    [](const PartSlice& a, const PartSlice& b) { return a.length < b.length; })
                       ->length),
          inFlight_(static_cast<std::size_t>(std::max(s.most, 1)), 0),
          target_(std::max(1, std::min(s.first, s.most))),
          acked_(s.already)
    {
    }

    std::vector<PartDone> run()
    {
        most_ = std::max(1, std::min<int>(s_.most, static_cast<int>(s_.parts.size())));
        if (most_ == 1) {
            worker(0);
        } else {
            std::vector<std::jthread> workers;
            for (int i = 0; i < most_; ++i)
                workers.emplace_back([this, i] { worker(i); });
            steer(most_);
            workers.clear(); // joins
        }
        if (failure_)
            std::rethrow_exception(failure_);
        return std::move(done_);
    }

private:
    void stopAll()
    {
        all_.request_stop();
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    bool finished() const { return failure_ || next_ >= s_.parts.size() || all_.stop_requested(); }

    // Whether connection `index` takes parts now. Once the parts not yet
    // begun are no more than the connections in use, they are the last
    // round: they all begin at once, on up to as many connections again, so
    // that the file's parts end together and the link stays full to the end
    // instead of a few last parts trailing alone. Not for a link that one
    // connection fills.
    bool takes(int index) const
    {
        if (index < target_)
            return true;
        const auto left = static_cast<int>(s_.parts.size() - next_);
        const int cap = s_.link ? std::min(most_, s_.link->connections()) : most_;
        return target_ > 1 && left <= target_ && index < std::min(cap, 2 * target_);
    }

    // Measures the pace and sets how many connections take parts.
    void steer(int most)
    {
        std::unique_lock lock(mutex_);
        auto windowStart = Clock::now();
        std::int64_t sentAtStart = sent_;
        double base = 0;
        // What more connections carried when they were last found not to
        // help: a pace that falls well below it later (cubic backing off
        // after losses) means the link has room again.
        double reached = 0;
        int before = target_;
        bool trying = false;
        // Connections just opened or added first fill the path (slow start
        // overshoots it): the pace is measured only once that has passed.
        bool settling = true;
        auto nextTry = windowStart;
        while (busy_ > 0 || !finished()) {
            changed_.wait_for(lock, std::chrono::milliseconds(100));
            const auto now = Clock::now();
            if (failure_ || all_.stop_requested())
                continue;
            if (settling) {
                if (now - windowStart < s_.window / 2)
                    continue;
                settling = false;
                windowStart = now;
                sentAtStart = sent_;
                continue;
            }
            if (now - windowStart < s_.window)
                continue;
            const double rate =
                static_cast<double>(sent_ - sentAtStart) / std::chrono::duration<double>(now - windowStart).count();
            windowStart = now;
            sentAtStart = sent_;
            if (s_.link && s_.link->paused())
                continue;
            if (trying) {
                trying = false;
                if (rate > base * kRising) {
                    base = rate;
                    reached = 0;
                    nextTry = now; // more may help more
                } else {
                    target_ = before;
                    nextTry = now + kPlateau;
                    reached = rate;
                }
            } else {
                base = rate;
                if (rate * kRising < reached)
                    nextTry = now;
            }
            const int cap = std::min(most, s_.link ? s_.link->connections() : most);
            if (target_ > cap)
                target_ = cap;
            if (!trying && now >= nextTry && target_ < cap && next_ < s_.parts.size()) {
                before = target_;
                target_ = std::min(cap, target_ * 2);
                trying = true;
                settling = true;
            }
            changed_.notify_all();
        }
    }

    // Takes parts while this connection is among those in use.
    void worker(int index)
    {
        std::unique_ptr<char[]> buffer;
        for (;;) {
            PartSlice slice;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return finished() || takes(index); });
                if (finished())
                    return;
                slice = s_.parts[next_++];
                ++busy_;
                changed_.notify_all(); // the last round may begin now
            }
            try {
                if (!buffer)
                    buffer.reset(new char[static_cast<std::size_t>(longest_)]);
                readSlice(s_, slice, buffer.get());
                PartDone part = sendOne(index, std::string_view(buffer.get(), static_cast<std::size_t>(slice.length)),
                                        slice.number);
                std::lock_guard lock(mutex_);
                --busy_;
                inFlight_[static_cast<std::size_t>(index)] = 0;
                acked_ += slice.length;
                done_.push_back(part);
                if (ack_)
                    ack_(part);
                report();
                changed_.notify_all();
            } catch (...) {
                std::lock_guard lock(mutex_);
                --busy_;
                if (!failure_)
                    failure_ = std::current_exception();
                all_.request_stop();
                changed_.notify_all();
                return;
            }
        }
    }

    // One part until acknowledged: a pause ends its request, and it goes
    // again, whole, once the upload continues.
    PartDone sendOne(int index, std::string_view bytes, std::int64_t number)
    {
        for (;;) {
            if (s_.link)
                s_.link->waitWhilePaused(all_.get_token());
            std::stop_source part;
            std::stop_callback onStop(all_.get_token(), [&part] { part.request_stop(); });
            // The pause this request ends with, if one comes: a pause and a
            // quick continue still count as a pause, never as a failure.
            const std::stop_token pause = s_.link ? s_.link->pauseToken() : std::stop_token();
            std::stop_callback onPause(pause, [&part] { part.request_stop(); });
            SentFn sent = [this, index](std::int64_t total) {
                std::lock_guard lock(mutex_);
                std::int64_t& mine = inFlight_[static_cast<std::size_t>(index)];
                if (total > mine)
                    sent_ += total - mine;
                mine = total;
                report();
            };
            try {
                return send_(bytes, number, sent, part.get_token());
            } catch (...) {
                if (all_.stop_requested() || !pause.stop_requested())
                    throw;
            }
            std::lock_guard lock(mutex_);
            inFlight_[static_cast<std::size_t>(index)] = 0;
            report();
        }
    }

    void report()
    {
        if (!progress_ || s_.size <= 0)
            return;
        std::int64_t total = acked_;
        for (std::int64_t b : inFlight_)
            total += b;
        progress_(std::min(static_cast<double>(total) / static_cast<double>(s_.size), 1.0));
    }

    const PartPoolSetup& s_;
    const SendPartFn& send_;
    const PartAckFn& ack_;
    const PartProgressFn& progress_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::stop_source all_;
    std::stop_callback<std::function<void()>> wake_;

    std::int64_t longest_;               // bytes of the largest part
    std::vector<std::int64_t> inFlight_; // per connection: bytes of its part sent
    int most_ = 1;                       // connections at most, for this file
    int target_;                         // connections taking parts
    int busy_ = 0;                       // parts in flight
    std::size_t next_ = 0;
    std::int64_t acked_;
    std::int64_t sent_ = 0; // bytes sent in all, for the pace
    std::vector<PartDone> done_;
    std::exception_ptr failure_;
};

} // namespace

std::vector<PartDone> sendParts(const PartPoolSetup& setup, const SendPartFn& send, const PartAckFn& acknowledged,
                                const PartProgressFn& progress, std::stop_token stop)
{
    throwIfStopped(stop);
    if (setup.parts.empty())
        return {};
    Pool pool(setup, send, acknowledged, progress, stop);
    std::vector<PartDone> done = pool.run();
    throwIfStopped(stop);
    return done;
}

} // namespace zelvo
