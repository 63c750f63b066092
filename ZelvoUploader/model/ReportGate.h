// Keeps the progress screen to about ten changes a second: within one stage
// a report is dropped when the last applied one is at most 0.1 s old, while a
// new stage and a finished stage (fraction ≥ 1) always pass.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "model/Progress.h"

namespace zelvo {

class ReportGate {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    explicit ReportGate(Now now = &Clock::now) : now_(std::move(now)) {}

    void setClock(Now now) { now_ = std::move(now); }
    // Forget the last applied report (a new upload starts).
    void reset() { last_.reset(); }

    // True when the report should be applied; remembers its time then.
    bool admit(const Stage& shown, const Stage& stage, double fraction);

private:
    Now now_;
    std::optional<Clock::time_point> last_;
};

} // namespace zelvo
