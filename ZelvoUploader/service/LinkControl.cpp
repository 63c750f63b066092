/*
 * Keeps the limits that concurrent transfers share behind one mutex: connection counts, memory
 * budget, a rate schedule with its token bucket, and the reasons for a pause. A sender asks take
 * for bytes before it sends them and is granted what the bucket holds. Between parts it blocks in
 * waitWhilePaused, and a pauseToken taken before a request tells it that a pause has begun. The
 * first reason to pause fires the current stop source; dropping the last one installs a fresh
 * source and wakes the waiters.
 */
#include "LinkControl.h"

#include <algorithm>
#include <ctime>

#include "common/Errors.h"

namespace zelvo {

namespace {

int localMinute()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_hour * 60 + local.tm_min;
}

// A waiting transfer looks again this often, so that a new limit, a pause
// or a stop is seen at once.
constexpr std::chrono::milliseconds kTick{50};

} // namespace

void LinkControl::setConnections(int n)
{
    std::lock_guard lock(mutex_);
    connections_ = std::max(n, 1);
}

int LinkControl::connections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

void LinkControl::setFirstConnections(int n)
{
    std::lock_guard lock(mutex_);
    first_ = std::max(n, 1);
}

int LinkControl::firstConnections() const
{
    std::lock_guard lock(mutex_);
    return std::min(first_, connections_);
}

void LinkControl::setMemoryBudget(std::int64_t bytes)
{
    std::lock_guard lock(mutex_);
    memoryBudget_ = std::max<std::int64_t>(bytes, 1);
}

std::int64_t LinkControl::memoryBudget() const
{
    std::lock_guard lock(mutex_);
    return memoryBudget_;
}

void LinkControl::setRate(RateSchedule schedule)
{
    {
        std::lock_guard lock(mutex_);
        schedule_ = std::move(schedule);
        // Tokens saved under the old limit must not be spent under the new one.
        tokens_ = 0;
    }
    changed_.notify_all();
}

RateSchedule LinkControl::rate() const
{
    std::lock_guard lock(mutex_);
    return schedule_;
}

std::optional<std::int64_t> LinkControl::rateNow() const
{
    std::lock_guard lock(mutex_);
    return rateLocked();
}

// Needs mutex_ held by the caller. The schedule is looked up by the minute on each call, so a
// timetable's next limit takes hold without another setRate.
std::optional<std::int64_t> LinkControl::rateLocked() const
{
    if (schedule_.entries.empty())
        return std::nullopt;
    return schedule_.at(minuteOfDay_ ? minuteOfDay_() : localMinute());
}

void LinkControl::setMinuteOfDay(std::function<int()> minuteOfDay)
{
    std::lock_guard lock(mutex_);
    minuteOfDay_ = std::move(minuteOfDay);
}

std::size_t LinkControl::take(std::size_t want, std::stop_token stop)
{
    if (want == 0)
        return 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop.stop_requested())
            return 0;
        const auto now = std::chrono::steady_clock::now();
        const std::optional<std::int64_t> rate = rateLocked();
        if (!rate) {
            // Keeps the bucket empty and its clock current, so a limit set later gives no credit
            // for the unlimited time before this call.
            refilled_ = now;
            tokens_ = 0;
            return want;
        }
        const double perSecond = static_cast<double>(*rate);
        // Half a second of tokens: a connection the busy machine let wait a
        // moment loses none of its share, so the average holds to the limit.
        const double depth = std::max(perSecond / 2, 16384.0);
        // At 1,000,000 bytes a second, 10 ms adds 10,000 tokens and the bucket stops at 500,000;
        // at 10,000 a second the floor of 16,384 is the cap.
        tokens_ = std::min(depth, tokens_ + perSecond * std::chrono::duration<double>(now - refilled_).count());
        refilled_ = now;
        if (tokens_ >= 1) {
            const auto granted = static_cast<std::size_t>(std::min(tokens_, static_cast<double>(want)));
            tokens_ -= static_cast<double>(granted);
            return granted;
        }
        // Time until one whole token is there: 1 ms at 1,000 bytes a second from empty. The
        // predicate stays false, so a notify does not end this wait; the time-out, capped at
        // kTick, or the stop does.
        const auto wait = std::chrono::duration<double>((1 - tokens_) / perSecond);
        changed_.wait_for(lock, stop,
                          std::min(std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait) +
                                       std::chrono::microseconds(100),
                                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(kTick)),
                          [] { return false; });
    }
}

void LinkControl::pause(PauseReason why)
{
    // A copy shares its state with pauseSource_. It fires after the lock is released, because stop
    // callbacks run on this thread and could call back into this class.
    std::stop_source fire;
    {
        std::lock_guard lock(mutex_);
        const bool was = paused_ != 0;
        paused_ |= static_cast<unsigned>(why);
        if (was)
            return;
        fire = pauseSource_;
    }
    fire.request_stop();
    changed_.notify_all();
}

void LinkControl::resume(PauseReason why)
{
    {
        std::lock_guard lock(mutex_);
        if (paused_ == 0)
            return;
        paused_ &= ~static_cast<unsigned>(why);
        if (paused_ != 0)
            return;
        // A fired stop source cannot be reset. Tokens from the old one stay fired, so a sender can
        // still tell that its request met a pause.
        pauseSource_ = std::stop_source();
    }
    changed_.notify_all();
}

bool LinkControl::paused() const
{
    std::lock_guard lock(mutex_);
    return paused_ != 0;
}

bool LinkControl::pausedFor(PauseReason why) const
{
    std::lock_guard lock(mutex_);
    return (paused_ & static_cast<unsigned>(why)) != 0;
}

std::stop_token LinkControl::pauseToken() const
{
    std::lock_guard lock(mutex_);
    return pauseSource_.get_token();
}

void LinkControl::waitWhilePaused(std::stop_token stop) const
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [this] { return paused_ == 0; });
    lock.unlock();
    throwIfStopped(stop);
}

} // namespace zelvo
