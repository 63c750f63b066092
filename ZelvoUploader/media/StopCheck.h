// The media work's stop checks: between packets and frames, at each step of
// opening and setting up, and from inside FFmpeg's reads. All of them ask
// here, so that a test can stop the work at each of them in turn.
#pragma once

#include <stop_token>

namespace zelvo::media {

// Whether the work is to stop.
bool stopRequested(const std::stop_token& stop);
// CancelledError when the work is to stop.
void throwIfStopped(const std::stop_token& stop);

// For tests. While one lives, the checks made on the thread that created it
// are counted, and from the `at`-th on (1: the first) each says stop, as a
// stop that came just before that check would. 0: none does.
class StopAtCheck {
public:
    explicit StopAtCheck(int at);
    ~StopAtCheck();
    StopAtCheck(const StopAtCheck&) = delete;
    StopAtCheck& operator=(const StopAtCheck&) = delete;

    int checks() const { return checks_; }

private:
    friend bool stopRequested(const std::stop_token& stop);

    int at_;
    int checks_ = 0;
    StopAtCheck* outer_;
};

} // namespace zelvo::media
