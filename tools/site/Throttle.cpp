/*
 * Paces reads by reserving time on one shared schedule; callers sleep after releasing the lock, so
 * others can reserve meanwhile.
 */
#include "Throttle.h"

#include <algorithm>
#include <thread>

namespace zelvo::site {

std::chrono::steady_clock::duration Throttle::take(std::size_t bytes)
{
    using clock = std::chrono::steady_clock;
    clock::time_point now = clock::now();
    clock::time_point until;
    {
        std::lock_guard lock(mutex_);
        // Idle time earns no credit.
        clock::time_point start = std::max(now, next_);
        next_ = start + std::chrono::duration_cast<clock::duration>(
                            std::chrono::duration<double>(static_cast<double>(bytes) / rate_));
        until = next_;
    }
    std::this_thread::sleep_until(until);
    return until - now;
}

std::size_t Throttle::piece() const
{
    // A twentieth of a second's bytes, within bounds: a rate of 100000 gives 5000.
    return static_cast<std::size_t>(std::clamp(rate_ / 20, 1024.0, 16384.0));
}

} // namespace zelvo::site
