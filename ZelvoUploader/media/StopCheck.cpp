#include "media/StopCheck.h"

#include "common/Errors.h"

namespace zelvo::media {

namespace {

// Per thread: the media work of other threads (a rendition made ahead beside
// a test's own) is never stopped by it.
thread_local StopAtCheck* counting = nullptr;

} // namespace

StopAtCheck::StopAtCheck(int at) : at_(at), outer_(counting)
{
    counting = this;
}

StopAtCheck::~StopAtCheck()
{
    counting = outer_;
}

bool stopRequested(const std::stop_token& stop)
{
    if (StopAtCheck* c = counting) {
        ++c->checks_;
        if (c->at_ > 0 && c->checks_ >= c->at_)
            return true;
    }
    return stop.stop_requested();
}

void throwIfStopped(const std::stop_token& stop)
{
    if (stopRequested(stop))
        throw CancelledError();
}

} // namespace zelvo::media
