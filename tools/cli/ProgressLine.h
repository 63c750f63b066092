// Upload progress on stderr: on a terminal one line redrawn in place (stage,
// percentage, speed and time left); elsewhere a plain line now and then.
// A part that is being sent again shows on both. Two stages may run at once
// (a file uploads while the next one is transcoded): both are shown, each
// with its own figures, until a later stage of the same kind or the same
// file takes its place.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
    struct Stage {
        std::string name;
        Clock::time_point start{};
        double fraction = 0;
        int lastPercent = -1;
    };

    void draw(const std::string& text);
    void redraw(Clock::time_point now);
    Stage& stageFor(const std::string& name, Clock::time_point now);
    std::string figures(const Stage& s, Clock::time_point now) const;
    // The stage that parts are sent for: the upload, else the latest.
    const Stage* sending() const;

    std::mutex mutex_;
    bool terminal_;
    std::int64_t uploadBytes_;
    std::vector<Stage> stages_; // in the order they began; two at most
    Clock::time_point lastDraw_{};
    // Shown after the percentage until the resent part gets past the point
    // where it failed, or the stage changes.
    std::optional<RetryNotice> retry_;
    Clock::time_point retryUntil_{}; // end of the wait before the next attempt
    double retryFrom_ = 0;
    bool open_ = false;
};

} // namespace zelvo::cli
