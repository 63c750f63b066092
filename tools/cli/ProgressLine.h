// Upload progress on stderr: on a terminal one line redrawn in place (stage,
// percentage, speed and time left); elsewhere a plain line now and then.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace zelvo::cli {

class ProgressLine {
public:
    explicit ProgressLine(bool terminal, std::int64_t uploadBytes = 0);
    // Any thread; cheap when nothing needs drawing.
    void report(const std::string& stage, double fraction);
    // Ends the redrawn line so that later output starts on its own line.
    void finish();
    // Size of the file the current "上传" stage sends, for the speed.
    void setUploadBytes(std::int64_t bytes);

private:
    void draw(const std::string& text);

    using Clock = std::chrono::steady_clock;
    std::mutex mutex_;
    bool terminal_;
    std::int64_t uploadBytes_;
    std::string stage_;
    Clock::time_point stageStart_{};
    Clock::time_point lastDraw_{};
    int lastPercent_ = -1;
    bool open_ = false;
};

} // namespace zelvo::cli
