// When a watcher tries again a film that failed for a cause that may pass
// (the network or the site away past the last retry): after `first`, then
// twice as long each time up to ten times `first` (30 s to 5 min); a film
// that keeps failing is named every 120 × `first` (an hour). The command
// line's watcher and the window's watched folder keep the same pace.
// $ZELVO_WATCH_RETRY gives `first` in seconds, for tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace zelvo {

struct WatchRetry {
    using Duration = std::chrono::steady_clock::duration;

    Duration first = std::chrono::seconds(30);
    Duration nameEvery = first * 120;

    // The wait before the next try of a film that failed `attempts` times.
    Duration after(int attempts) const
    {
        Duration wait = first;
        for (int i = 1; i < attempts && wait < first * 10; ++i)
            wait *= 2;
        return std::min(wait, first * 10);
    }

    static WatchRetry fromEnvironment()
    {
        WatchRetry waits;
        if (const char* env = std::getenv("ZELVO_WATCH_RETRY"); env && *env) {
            char* end = nullptr;
            const double seconds = std::strtod(env, &end);
            if (!*end && seconds > 0 && seconds <= 3600) {
                waits.first = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
                waits.nameEvery = waits.first * 120;
            }
        }
        return waits;
    }
};

} // namespace zelvo
