/*
 * Keeps two independent holds behind one mutex and one condition, and wraps an event callback so
 * that the thread reporting progress is the one that waits. The work pauses because its callback
 * does not return.
 */
#include "job/HoldGate.h"

#include "common/Errors.h"

namespace zelvo {

void HoldGate::holdUploads(bool on)
{
    {
        std::lock_guard lock(mutex_);
        uploads_ = on;
    }
    // Wakes all, since upload and transcode waiters share the condition and each tests its own
    // flag again.
    changed_.notify_all();
}

void HoldGate::holdTranscodes(bool on)
{
    {
        std::lock_guard lock(mutex_);
        transcodes_ = on;
    }
    changed_.notify_all();
}

bool HoldGate::uploadsHeld() const
{
    std::lock_guard lock(mutex_);
    return uploads_;
}

bool HoldGate::transcodesHeld() const
{
    std::lock_guard lock(mutex_);
    return transcodes_;
}

// held must stay a reference to the member: it is read anew under the mutex at each wake, and a
// copy would never change.
void HoldGate::waitWhile(const bool& held, std::stop_token stop) const
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return !held; });
    // Checked after the wait, so a stop wins even when nothing is held.
    if (stop.stop_requested())
        throw CancelledError();
}

void HoldGate::waitForUploads(std::stop_token stop) const
{
    waitWhile(uploads_, std::move(stop));
}

void HoldGate::waitForTranscodes(std::stop_token stop) const
{
    waitWhile(transcodes_, std::move(stop));
}

JobEventFn heldEvents(JobEventFn events, std::shared_ptr<const HoldGate> gate, std::stop_token stop)
{
    return [gate, stop, events = std::move(events)](const JobEvent& e) {
        // Told before waiting, so the listener hears of an acknowledged part without delay.
        if (events)
            events(e);
        if (e.kind == JobEvent::Kind::Sending || e.kind == JobEvent::Kind::Acknowledged)
            gate->waitForUploads(stop);
        else if (e.kind == JobEvent::Kind::Step && e.step == JobStep::Transcode)
            gate->waitForTranscodes(stop);
    };
}

} // namespace zelvo
