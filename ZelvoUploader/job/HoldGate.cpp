#include "job/HoldGate.h"

#include "common/Errors.h"

namespace zelvo {

void HoldGate::holdUploads(bool on)
{
    {
        std::lock_guard lock(mutex_);
        uploads_ = on;
    }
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

void HoldGate::waitWhile(const bool& held, std::stop_token stop) const
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return !held; });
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

JobHooks heldHooks(JobHooks hooks, std::shared_ptr<const HoldGate> gate, std::stop_token stop)
{
    auto wrap = [gate, stop](SizeFn inner) {
        return SizeFn([gate, stop, inner = std::move(inner)](std::int64_t bytes) {
            if (inner)
                inner(bytes);
            gate->waitForUploads(stop);
        });
    };
    hooks.uploading = wrap(std::move(hooks.uploading));
    hooks.acknowledged = wrap(std::move(hooks.acknowledged));
    return hooks;
}

ReportFn heldReport(ReportFn report, std::shared_ptr<const HoldGate> gate, std::stop_token stop)
{
    return [gate, stop, report = std::move(report)](const std::string& stage, double fraction) {
        if (report)
            report(stage, fraction);
        // The job names every transcode's stage so ("转码 1080p").
        if (stage.starts_with("转码"))
            gate->waitForTranscodes(stop);
    };
}

} // namespace zelvo
