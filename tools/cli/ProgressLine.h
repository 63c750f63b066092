// Upload progress on stderr: on a terminal one line redrawn in place (stage,
// percentage, speed and time left); elsewhere a plain line now and then.
// Fed with the job's events, and with the client's retries as events too;
// the words come from EventText.
// A part that is being sent again shows on both. Two stages may run at once
// (a file uploads while the next one is transcoded): both are shown, each
// with its own figures, until a later stage of the same kind or the same
// file takes its place.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "job/JobEvent.h"

namespace zelvo::cli {

class ProgressLine {
    using Clock = std::chrono::steady_clock;

public:
    explicit ProgressLine(bool terminal, std::FILE* out = stderr);
    // Any thread; cheap when nothing needs drawing. Steps, the size of the
    // file whose upload begins (for the speed) and retries; a retry names
    // the step under way, the start of an upload included.
    void show(const JobEvent& event);
    // Ends the redrawn line so that later output starts on its own line.
    void finish();
    // The next film of several: its stages start afresh.
    void nextFilm();

private:
    // What a step is for the line: the three requests of one upload are one
    // stage.
    enum class Kind { Rewrap, Transcode, Upload };
    struct Stage {
        Kind kind;
        int file;
        std::string name;
        Clock::time_point start{};
        double fraction = 0;
        int lastPercent = -1;
    };

    void draw(const std::string& text);
    void redraw(Clock::time_point now);
    void report(JobStep step, int file, double fraction);
    void retry(const RetryNotice& notice);
    Stage& stageFor(Kind kind, int file, Clock::time_point now);
    std::string figures(const Stage& s, Clock::time_point now) const;
    // The stage that parts are sent for: the upload, else the latest.
    const Stage* sending() const;

    std::mutex mutex_;
    bool terminal_;
    std::FILE* out_;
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
