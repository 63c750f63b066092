// Figures of a running upload beyond the percentage: bytes sent of the file
// being sent, its speed and time left, and a rough time left for the whole
// job. Fed on the main thread with each applied progress report.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "model/Progress.h"

namespace zelvo {

class Transfer {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // The speed is the mean over this much recent time, so one slow or fast
    // part does not make the figures jump.
    static constexpr std::chrono::seconds window{5};
    // No speed or time left before this much of a file has been watched.
    static constexpr std::chrono::seconds settle{1};

    explicit Transfer(Now now = &Clock::now) : now_(std::move(now)) {}
    void setClock(Now now) { now_ = std::move(now); }

    // A new upload starts: everything is forgotten.
    void start();
    // The size of the file whose upload begins next.
    void setFileBytes(std::int64_t bytes);
    // An applied report: `stage` and `fraction` as shown, `overall` the job's.
    void report(const Stage& stage, double fraction, double overall);

    struct Figures {
        bool sending = false; // an upload stage with a known size
        std::int64_t sent = 0;
        std::int64_t total = 0;
        std::optional<double> speed;   // bytes per second
        std::optional<double> left;    // seconds, for this file
        std::optional<double> jobLeft; // seconds, for the whole job
    };
    const Figures& figures() const { return figures_; }

private:
    struct Sample {
        Clock::time_point at;
        std::int64_t bytes;
    };

    Now now_;
    std::int64_t fileBytes_ = 0;
    std::optional<Stage> stage_;
    std::deque<Sample> samples_;
    std::optional<Clock::time_point> started_;
    std::optional<Clock::time_point> stageStarted_;
    Figures figures_;
};

} // namespace zelvo
