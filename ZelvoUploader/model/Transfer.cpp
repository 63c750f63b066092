/*
 * Turns progress reports into bytes sent, speed and time left. Each report builds a fresh Figures
 * and replaces the last one, while the samples of the current stage carry over as a sliding
 * window. start() comes before a job, and setFileBytes() before a file's reports, since without a
 * size no byte figures are given.
 */
#include "Transfer.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

void Transfer::start()
{
    fileBytes_ = 0;
    stage_.reset();
    samples_.clear();
    started_ = now_();
    stageStarted_.reset();
    figures_ = {};
}

void Transfer::setFileBytes(std::int64_t bytes)
{
    fileBytes_ = std::max<std::int64_t>(0, bytes);
}

void Transfer::report(const Stage& stage, double fraction, double overall)
{
    const Clock::time_point now = now_();
    if (!started_)
        started_ = now;
    if (stage_ != stage) {
        stage_ = stage;
        samples_.clear();
        stageStarted_ = now;
    }
    // std::clamp lets NaN through, and llround below has no defined result for it, so a fraction
    // that is not finite counts as 0.
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;

    Figures out;
    out.sending = stage.sending() && fileBytes_ > 0;
    if (out.sending) {
        out.total = fileBytes_;
        out.sent = static_cast<std::int64_t>(std::llround(f * static_cast<double>(fileBytes_)));
        // A retried part steps back: measure afresh from there.
        if (!samples_.empty() && out.sent < samples_.back().bytes)
            samples_.clear();
        samples_.push_back({now, out.sent});
        // The front is dropped only while the sample after it is itself at least `window` old, so
        // the span stays near 5 seconds without falling short. With samples at 0, 2, 4 and 6 s, a
        // report at 7 s drops the one at 0 and measures from 2.
        while (samples_.size() > 2 && now - samples_[1].at >= window)
            samples_.pop_front();
        const Sample& first = samples_.front();
        const double span = std::chrono::duration<double>(now - first.at).count();
        if (now - *stageStarted_ >= settle && span > 0) {
            // 40 MB more over 4 s gives 10 MB/s, and 60 MB still to send then gives 6 s left. A
            // speed of 0 leaves both unset, which also avoids dividing by it.
            const double speed = static_cast<double>(out.sent - first.bytes) / span;
            if (speed > 0) {
                out.speed = speed;
                out.left = static_cast<double>(out.total - out.sent) / speed;
            }
        }
    }
    // The whole job: time so far stretched by what is still to do. Only once
    // enough has happened for the figure to mean something.
    const double elapsed = std::chrono::duration<double>(now - *started_).count();
    // 30 s at an overall of 0.25 gives 30 * 0.75 / 0.25 = 90 s. The lower bound also keeps the
    // divisor away from 0.
    if (std::isfinite(overall) && overall >= 0.02 && overall < 1 && elapsed >= 3)
        out.jobLeft = elapsed * (1 - overall) / overall;
    figures_ = out;
}

} // namespace zelvo
