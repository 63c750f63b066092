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

ProgressLine::ProgressLine(bool terminal, std::int64_t uploadBytes) : terminal_(terminal), uploadBytes_(uploadBytes)
{
}

void ProgressLine::setUploadBytes(std::int64_t bytes)
{
    std::lock_guard lock(mutex_);
    uploadBytes_ = bytes;
}

namespace {

// "上传 720p" → kind "上传", file "720p".
std::string kindOf(const std::string& stage)
{
    return stage.substr(0, stage.find(' '));
}

std::string fileOf(const std::string& stage)
{
    auto blank = stage.find(' ');
    return blank == std::string::npos ? std::string() : stage.substr(blank + 1);
}

bool isUpload(const std::string& stage)
{
    return stage.rfind("上传", 0) == 0;
}

} // namespace

ProgressLine::Stage& ProgressLine::stageFor(const std::string& name, Clock::time_point now)
{
    for (Stage& s : stages_)
        if (s.name == name)
            return s;
    // A new stage ends the one of the same kind (the next upload) and the
    // one of the same file (its upload after its transcode).
    std::erase_if(stages_, [&](const Stage& s) {
        return kindOf(s.name) == kindOf(name) || (!fileOf(name).empty() && fileOf(s.name) == fileOf(name));
    });
    if (stages_.size() >= 2)
        stages_.erase(stages_.begin());
    if (isUpload(name))
        retry_.reset();
    stages_.push_back(Stage{name, now, 0, -1});
    return stages_.back();
}

const ProgressLine::Stage* ProgressLine::sending() const
{
    for (const Stage& s : stages_)
        if (isUpload(s.name))
            return &s;
    return stages_.empty() ? nullptr : &stages_.back();
}

void ProgressLine::nextFilm()
{
    finish();
    std::lock_guard lock(mutex_);
    stages_.clear();
    retry_.reset();
}

void ProgressLine::report(const std::string& stage, double fraction)
{
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    Stage& s = stageFor(stage, now);
    s.fraction = std::clamp(fraction, 0.0, 1.0);
    int percent = static_cast<int>(std::floor(s.fraction * 100));
    if (!terminal_) {
        // Pipes and logs get a line per stage and every 10 % gained; a resent
        // part that starts its count again prints nothing until it is past
        // the last line.
        if (s.lastPercent >= 0 && percent / 10 <= s.lastPercent / 10)
            return;
        s.lastPercent = percent;
        std::fprintf(stderr, "%s %d%%\n", stage.c_str(), percent);
        return;
    }
    bool retryOver = retry_ && isUpload(stage) && s.fraction > retryFrom_;
    if (retryOver)
        retry_.reset();
    if (!retryOver && percent == s.lastPercent && now - lastDraw_ < std::chrono::milliseconds(500))
        return;
    s.lastPercent = percent;
    redraw(now);
}

void ProgressLine::retry(const RetryNotice& notice)
{
    std::lock_guard lock(mutex_);
    const Stage* s = sending();
    if (!terminal_) {
        if (!s || s->name.empty()) // a start before any stage was reported
            std::fprintf(stderr, "%s\n", retryText(notice).c_str());
        else
            std::fprintf(stderr, "%s：%s\n", s->name.c_str(), retryText(notice).c_str());
        return;
    }
    const auto now = Clock::now();
    retry_ = notice;
    retryUntil_ = now + std::chrono::duration_cast<Clock::duration>(notice.wait);
    retryFrom_ = s ? s->fraction : 0;
    redraw(now);
}

std::string ProgressLine::figures(const Stage& s, Clock::time_point now) const
{
    const int percent = static_cast<int>(std::floor(s.fraction * 100));
    std::string text = s.name + "  " + std::to_string(percent) + "%";
    if (retry_ && isUpload(s.name))
        return text + "  " + retryBrief(*retry_, now < retryUntil_);
    double elapsed = std::chrono::duration<double>(now - s.start).count();
    if (elapsed > 1 && s.fraction > 0.01 && s.fraction < 1) {
        if (isUpload(s.name) && uploadBytes_ > 0)
            text += "  " + speed(s.fraction * static_cast<double>(uploadBytes_) / elapsed);
        text += "  还要 " + duration(elapsed / s.fraction - elapsed);
    }
    return text;
}

void ProgressLine::redraw(Clock::time_point now)
{
    lastDraw_ = now;
    std::string text;
    for (const Stage& s : stages_)
        text += (text.empty() ? "" : "  ·  ") + figures(s, now);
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
