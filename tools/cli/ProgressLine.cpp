#include "ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "RetryText.h"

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

// Decimal units, as network speeds are usually given: 1 MB/s = 10^6 bytes.
std::string speed(double bytesPerSecond)
{
    char text[32];
    if (bytesPerSecond >= 1e6)
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
    else
        std::snprintf(text, sizeof text, "%.0f kB/s", bytesPerSecond / 1e3);
    return text;
}

} // namespace

ProgressLine::ProgressLine(bool terminal, std::int64_t uploadBytes) : terminal_(terminal), uploadBytes_(uploadBytes) {}

void ProgressLine::setUploadBytes(std::int64_t bytes)
{
    std::lock_guard lock(mutex_);
    uploadBytes_ = bytes;
}

void ProgressLine::nextFilm()
{
    finish();
    std::lock_guard lock(mutex_);
    stage_.clear();
    lastPercent_ = -1;
    retry_.reset();
}

void ProgressLine::report(const std::string& stage, double fraction)
{
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (stage != stage_) {
        stage_ = stage;
        stageStart_ = now;
        lastPercent_ = -1;
        retry_.reset();
    }
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    int percent = static_cast<int>(std::floor(fraction_ * 100));
    if (!terminal_) {
        // Pipes and logs get a line per stage and every 10 % gained; a resent
        // part that starts its count again prints nothing until it is past
        // the last line.
        if (lastPercent_ >= 0 && percent / 10 <= lastPercent_ / 10)
            return;
        lastPercent_ = percent;
        std::fprintf(stderr, "%s %d%%\n", stage.c_str(), percent);
        return;
    }
    bool retryOver = retry_ && fraction_ > retryFrom_;
    if (retryOver)
        retry_.reset();
    if (!retryOver && percent == lastPercent_ && now - lastDraw_ < std::chrono::milliseconds(500))
        return;
    lastPercent_ = percent;
    redraw(now);
}

void ProgressLine::retry(const RetryNotice& notice)
{
    std::lock_guard lock(mutex_);
    if (!terminal_) {
        std::fprintf(stderr, "%s：%s\n", stage_.c_str(), retryText(notice).c_str());
        return;
    }
    const auto now = Clock::now();
    retry_ = notice;
    retryUntil_ = now + std::chrono::duration_cast<Clock::duration>(notice.wait);
    retryFrom_ = fraction_;
    redraw(now);
}

void ProgressLine::redraw(Clock::time_point now)
{
    lastDraw_ = now;
    const int percent = static_cast<int>(std::floor(fraction_ * 100));
    std::string text = stage_ + "  " + std::to_string(percent) + "%";
    if (retry_) {
        draw(text + "  " + retryBrief(*retry_, now < retryUntil_));
        return;
    }
    double elapsed = std::chrono::duration<double>(now - stageStart_).count();
    if (elapsed > 1 && fraction_ > 0.01 && fraction_ < 1) {
        if (stage_.rfind("上传", 0) == 0 && uploadBytes_ > 0)
            text += "  " + speed(fraction_ * static_cast<double>(uploadBytes_) / elapsed);
        text += "  还要 " + duration(elapsed / fraction_ - elapsed);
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
