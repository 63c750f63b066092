// What the whole program shares among the connections of its uploads: the
// speed limit (one token bucket for all of them), pause and continue, and how
// many parts may be in flight at once within what memory. Any thread may call
// any of it at any time; a change applies to transfers already running.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "RateSchedule.h"

namespace zelvo {

// Why uploads are paused. Several may hold at once; they go on once none does.
enum class PauseReason : unsigned {
    User = 1u << 0,    // the pause button, or a caller acting for the user
    Metered = 1u << 1, // a metered connection the user does not send over
};

class LinkControl {
public:
    // Enough for a long, lossy path, where each connection gets little:
    // across an ocean with 0.5 % loss a cubic connection carries a fiftieth
    // of 50 Mbit/s. The pace decides how many are used below it.
    static constexpr int kDefaultConnections = 32;
    // Parts held in memory at once, all connections together.
    static constexpr std::int64_t kDefaultMemoryBudget = std::int64_t{256} << 20;

    LinkControl() = default;
    LinkControl(const LinkControl&) = delete;
    LinkControl& operator=(const LinkControl&) = delete;

    // The most connections one file's parts use (at least 1); 1 sends the
    // parts one after another as a single connection always did.
    void setConnections(int n);
    int connections() const;
    // How many connections an upload starts with before it measures.
    void setFirstConnections(int n);
    int firstConnections() const;
    void setMemoryBudget(std::int64_t bytes);
    std::int64_t memoryBudget() const;

    // The limit, or a timetable of limits, for every connection together.
    // Applies within a fraction of a second to transfers under way.
    void setRate(RateSchedule schedule);
    RateSchedule rate() const;
    // The limit in force now (bytes per second), none when unlimited.
    std::optional<std::int64_t> rateNow() const;

    // Waits until some of `want` bytes may be sent and returns how many (at
    // least 1, at most `want`); 0 when `stop` fired meanwhile.
    std::size_t take(std::size_t want, std::stop_token stop);

    // Pause closes every connection at once (their parts not acknowledged are
    // sent again later, whole) and holds transcodes at their next progress
    // report; continue lets both go on once no other reason holds them.
    void pause(PauseReason why = PauseReason::User);
    void resume(PauseReason why = PauseReason::User);
    // Paused for any reason.
    bool paused() const;
    bool pausedFor(PauseReason why) const;
    // Fires when a pause begins; a token taken while paused has fired.
    std::stop_token pauseToken() const;
    // Returns once not paused; throws CancelledError when `stop` fires first.
    void waitWhilePaused(std::stop_token stop) const;

    // For tests: the clock's minute of the day, in place of local time.
    void setMinuteOfDay(std::function<int()> minuteOfDay);

private:
    std::optional<std::int64_t> rateLocked() const;

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    int connections_ = kDefaultConnections;
    int first_ = 2;
    std::int64_t memoryBudget_ = kDefaultMemoryBudget;
    RateSchedule schedule_;
    std::function<int()> minuteOfDay_;
    double tokens_ = 0;
    std::chrono::steady_clock::time_point refilled_ = std::chrono::steady_clock::now();
    unsigned paused_ = 0; // the reasons held, as bits
    std::stop_source pauseSource_;
};

} // namespace zelvo
