#include "ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zelvo::cli {

namespace {

std::string duration(double seconds)
{
    long s = std::lround(seconds);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string speed(double bytesPerSecond)
{
    char text[32];
    if (bytesPerSecond >= 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / (1024.0 * 1024.0));
    else
        std::snprintf(text, sizeof text, "%.0f KB/s", bytesPerSecond / 1024.0);
    return text;
}

} // namespace

ProgressLine::ProgressLine(bool terminal, std::int64_t uploadBytes) : terminal_(terminal), uploadBytes_(uploadBytes) {}

void ProgressLine::setUploadBytes(std::int64_t bytes)
{
    std::lock_guard lock(mutex_);
    uploadBytes_ = bytes;
}

void ProgressLine::report(const std::string& stage, double fraction)
{
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (stage != stage_) {
        stage_ = stage;
        stageStart_ = now;
        lastPercent_ = -1;
    }
    int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
    if (!terminal_) {
        // Pipes and logs get a line per stage and every 10 %.
        if (lastPercent_ >= 0 && percent / 10 == lastPercent_ / 10)
            return;
        lastPercent_ = percent;
        std::fprintf(stderr, "%s %d%%\n", stage.c_str(), percent);
        return;
    }
    if (percent == lastPercent_ && now - lastDraw_ < std::chrono::milliseconds(500))
        return;
    lastPercent_ = percent;
    lastDraw_ = now;

    std::string text = stage + "  " + std::to_string(percent) + "%";
    double elapsed = std::chrono::duration<double>(now - stageStart_).count();
    if (elapsed > 1 && fraction > 0.01 && fraction < 1) {
        if (stage.rfind("上传", 0) == 0 && uploadBytes_ > 0)
            text += "  " + speed(fraction * static_cast<double>(uploadBytes_) / elapsed);
        text += "  还要 " + duration(elapsed / fraction - elapsed);
    }
    draw(text);
}

void ProgressLine::draw(const std::string& text)
{
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    open_ = true;
}

void ProgressLine::finish()
{
    std::lock_guard lock(mutex_);
    if (open_)
        std::fputs("\r\033[K", stderr);
    open_ = false;
}

} // namespace zelvo::cli
