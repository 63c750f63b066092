// Upload progress on stderr: on a terminal one line redrawn in place (stage,
// percentage, speed and time left); elsewhere a plain line now and then.
// A part that is being sent again shows on both.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "service/RetryNotice.h"

namespace zelvo::cli {

class ProgressLine {
    using Clock = std::chrono::steady_clock;

public:
    explicit ProgressLine(bool terminal, std::int64_t uploadBytes = 0);
    // Any thread; cheap when nothing needs drawing.
    void report(const std::string& stage, double fraction);
    // Ends the redrawn line so that later output starts on its own line.
    void finish();
    // The next film of several: its stages start afresh.
    void nextFilm();
    // Size of the file the current "上传" stage sends, for the speed.
    void setUploadBytes(std::int64_t bytes);
    // A part of the current stage failed and will be sent again; any thread.
    void retry(const RetryNotice& notice);

private:
    void draw(const std::string& text);
    void redraw(Clock::time_point now);

    std::mutex mutex_;
    bool terminal_;
    std::int64_t uploadBytes_;
    std::string stage_;
    Clock::time_point stageStart_{};
    Clock::time_point lastDraw_{};
    int lastPercent_ = -1;
    double fraction_ = 0;
    // Shown after the percentage until the resent part gets past the point
    // where it failed, or the stage changes.
    std::optional<RetryNotice> retry_;
    Clock::time_point retryUntil_{};   // end of the wait before the next attempt
    double retryFrom_ = 0;
    bool open_ = false;
};

} // namespace zelvo::cli
