// Holds a program's uploads before their next part and its transcodes at
// their next progress report, while the metered connection or the battery
// asks for it; nothing acknowledged is sent again, and nothing is cut off
// mid-part. Any thread may set the holds or wait at them.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

#include "job/JobEvent.h"

namespace zelvo {

class HoldGate {
public:
    void holdUploads(bool on);
    void holdTranscodes(bool on);
    bool uploadsHeld() const;
    bool transcodesHeld() const;
    // Return once not held; throw CancelledError when `stop` fires first.
    void waitForUploads(std::stop_token stop) const;
    void waitForTranscodes(std::stop_token stop) const;

private:
    void waitWhile(const bool& held, std::stop_token stop) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    bool uploads_ = false;
    bool transcodes_ = false;
};

// `events` that wait at `gate` once told: an upload when it begins and after
// each acknowledged part (so its next part waits), a transcode at each of
// its progress reports.
JobEventFn heldEvents(JobEventFn events, std::shared_ptr<const HoldGate> gate, std::stop_token stop);

} // namespace zelvo
