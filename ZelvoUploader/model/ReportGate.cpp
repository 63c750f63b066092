/*
 * Measures from the last admitted report; dropped ones leave last_ alone, so a steady stream still
 * gets through.
 */
#include "ReportGate.h"

namespace zelvo {

bool ReportGate::admit(const Stage& shown, const Stage& stage, double fraction)
{
    Clock::time_point now = now_();
    bool finished = fraction >= 1.0; // NaN counts as unfinished
    if (stage == shown && !finished && last_ && now - *last_ <= std::chrono::milliseconds(100))
        return false;
    last_ = now;
    return true;
}

} // namespace zelvo
