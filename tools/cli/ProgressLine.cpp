/*
 * Turns job events into a redrawn terminal line or occasional log lines. `show` sorts the events;
 * `report` finds or starts the stage for a step, and `retry` notes a resend against the upload. On
 * a terminal both end in `redraw`, which builds the text from the stages. State is guarded by
 * `mutex_`, which the public methods and the two handlers take, while the helpers below them
 * expect it to be held.
 */
#include "ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "EventText.h"
#include "RetryText.h"
#include "common/Messages.h"

namespace zelvo::cli {

namespace {

std::string duration(double seconds)
{
    // Rounded before it is split, so seconds never show as 60: 59.6 gives "1:00" and 3661 gives
    // "1:01:01".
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

ProgressLine::ProgressLine(bool terminal, std::FILE* out) : terminal_(terminal), out_(out), uploadBytes_(0)
{
}

void ProgressLine::show(const JobEvent& event)
{
    // `report` and `retry` lock the mutex themselves, so it must not be held around this switch.
    switch (event.kind) {
    case JobEvent::Kind::Step: report(event.step, event.file, event.fraction); break;
    case JobEvent::Kind::Sending: {
        std::lock_guard lock(mutex_);
        uploadBytes_ = event.bytes;
        break;
    }
    case JobEvent::Kind::Retry: retry(event.retry); break;
    default: break; // acknowledged bytes, notices and the end are not the line's
    }
}

ProgressLine::Stage& ProgressLine::stageFor(Kind kind, int file, Clock::time_point now)
{
    for (Stage& s : stages_)
        if (s.kind == kind && s.file == file)
            return s;
    // A new stage ends the one of the same kind (the next upload) and the
    // one of the same file (its upload after its transcode; a rewrap stays).
    std::erase_if(stages_, [&](const Stage& s) {
        return s.kind == kind || (kind != Kind::Rewrap && s.kind != Kind::Rewrap && s.file == file);
    });
    // For example, with the main file's rewrap and the 720p transcode listed, the main file's
    // upload removes neither above, so the older one, the rewrap, makes room.
    if (stages_.size() >= 2)
        stages_.erase(stages_.begin());
    // The notice belonged to the upload before this one and would otherwise be shown beside the
    // new one.
    if (kind == Kind::Upload)
        retry_.reset();
    const JobStep step = kind == Kind::Upload   ? JobStep::Send
                         : kind == Kind::Rewrap ? JobStep::Rewrap
                                                : JobStep::Transcode;
    // A last percentage of -1 lets the first report through even at 0 %.
    stages_.push_back(Stage{kind, file, stepText(step, file), now, 0, -1});
    return stages_.back();
}

const ProgressLine::Stage* ProgressLine::sending() const
{
    for (const Stage& s : stages_)
        if (s.kind == Kind::Upload)
            return &s;
    return stages_.empty() ? nullptr : &stages_.back();
}

void ProgressLine::nextFilm()
{
    // Called before locking, because `finish` takes the same mutex, which is not recursive.
    finish();
    std::lock_guard lock(mutex_);
    stages_.clear();
    retry_.reset();
}

void ProgressLine::report(JobStep step, int file, double fraction)
{
    if (step == JobStep::Prepare || step == JobStep::Poster)
        return;
    const Kind kind = isUpload(step) ? Kind::Upload : step == JobStep::Rewrap ? Kind::Rewrap : Kind::Transcode;
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    Stage& s = stageFor(kind, file, now);
    s.fraction = std::clamp(fraction, 0.0, 1.0);
    int percent = static_cast<int>(std::floor(s.fraction * 100));
    if (!terminal_) {
        // Pipes and logs get a line per stage and every 10 % gained; a resent
        // part that starts its count again prints nothing until it is past
        // the last line.
        if (s.lastPercent >= 0 && percent / 10 <= s.lastPercent / 10)
            return;
        s.lastPercent = percent;
        std::fprintf(out_, "%s %d%%\n", s.name.c_str(), percent);
        return;
    }
    bool retryOver = retry_ && kind == Kind::Upload && s.fraction > retryFrom_;
    if (retryOver)
        retry_.reset();
    // A new percentage is drawn at once. An unchanged one is redrawn at most every half second, to
    // refresh speed and time left, unless a retry notice has to be cleared.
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
            std::fprintf(out_, "%s\n", retryText(notice).c_str());
        else
            std::fprintf(out_, _("%s：%s\n"), s->name.c_str(), retryText(notice).c_str());
        return;
    }
    const auto now = Clock::now();
    retry_ = notice;
    // No timer redraws the line: the end of the wait shows at the next report or retry after it.
    retryUntil_ = now + std::chrono::duration_cast<Clock::duration>(notice.wait);
    // The notice stays while the upload reports this fraction or less, as it does when a part is
    // counted again.
    retryFrom_ = s ? s->fraction : 0;
    redraw(now);
}

std::string ProgressLine::figures(const Stage& s, Clock::time_point now) const
{
    const int percent = static_cast<int>(std::floor(s.fraction * 100));
    std::string text = s.name + "  " + std::to_string(percent) + "%";
    if (retry_ && s.kind == Kind::Upload)
        return text + "  " + retryBrief(*retry_, now < retryUntil_);
    double elapsed = std::chrono::duration<double>(now - s.start).count();
    // Too early a figure would be wild or divide by zero, and a finished stage has no time left.
    // For 200 MB at 25 % after 30 s this gives "1.7 MB/s" and 30 / 0.25 - 30 = 90 s, shown as
    // "1:30".
    if (elapsed > 1 && s.fraction > 0.01 && s.fraction < 1) {
        if (s.kind == Kind::Upload && uploadBytes_ > 0)
            text += "  " + speed(s.fraction * static_cast<double>(uploadBytes_) / elapsed);
        text += fill(_("  还要 %1"), {duration(elapsed / s.fraction - elapsed)});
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
    // Returns to the first column and clears the row. No newline follows, so `open_` records that
    // the cursor still stands on the line.
    std::fprintf(out_, "\r\033[K%s", text.c_str());
    std::fflush(out_);
    open_ = true;
}

void ProgressLine::finish()
{
    std::lock_guard lock(mutex_);
    // Only a terminal line sets `open_`, so logs get no control codes, and a second call writes
    // nothing.
    if (open_)
        std::fputs("\r\033[K", out_);
    open_ = false;
}

} // namespace zelvo::cli
