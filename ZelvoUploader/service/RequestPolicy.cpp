/*
 * Sorts failures into kinds by rethrowing them and matching their type, and spaces the retries.
 * RequestPolicy::run hands each failed attempt to afterFailure, which either raises the failure
 * again, ending the loop, or logs it, tells onRetry_ and sleeps, after which run tries once more.
 */
#include "RequestPolicy.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <curl/curl.h>

#include "Errors.h"
#include "RequestLog.h"

namespace zelvo {

// `failure` must hold an exception, as rethrowing a null pointer is undefined. Types not listed
// count as Permanent, so an unexpected error is not retried.
FailureKind classify(const std::exception_ptr& failure, bool aboutKnownUpload)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError&) {
        return FailureKind::Cancelled;
    } catch (const TransportError&) {
        return FailureKind::Temporary;
    } catch (const DecodeError&) {
        return FailureKind::Temporary; // a 2xx whose body did not arrive whole or readable
    } catch (const APIError& e) {
        const int s = e.status();
        if (s == 408 || s == 429 || s >= 500 || s == 0)
            return FailureKind::Temporary;
        if (s == 401)
            return FailureKind::SignedOut;
        if ((s == 404 || s == 410) && aboutKnownUpload)
            return FailureKind::Forgotten;
        return FailureKind::Permanent;
    } catch (...) {
        return FailureKind::Permanent;
    }
}

namespace {

// Under a deadline an attempt that ran out of time had all that was left;
// libcurl's clock may end it a moment early, too little for another.
bool timedOut(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError& e) {
        return e.curlCode() == CURLE_OPERATION_TIMEDOUT;
    } catch (...) {
        return false;
    }
}

} // namespace

void waitOrCancel(std::chrono::duration<double> d, std::stop_token stop)
{
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is always false, so a spurious wake-up does not cut the wait short; only the
    // time or a stop ends it.
    cv.wait_for(lock, stop, d, [] { return false; });
    throwIfStopped(stop);
}

std::chrono::duration<double> RequestPolicy::waitAfter(int attempt, const std::exception_ptr& failure) const
{
    const auto wait = attempt * attempt * base_;
    const auto longest = (kAttempts - 1) * (kAttempts - 1) * base_;
    try {
        std::rethrow_exception(failure);
    } catch (const APIError& e) {
        // At base 1.5 after attempt 2, wait is 6 s and longest 37.5 s: a Retry-After of 20 gives
        // 20 s, 120 gives 37.5 s and 3 leaves 6 s.
        if (e.retryAfter() && (e.status() == 429 || e.status() == 503))
            return std::max(wait, std::min(std::chrono::duration<double>(*e.retryAfter()), longest));
    } catch (...) {
    }
    return wait;
}

void RequestPolicy::afterFailure(const std::exception_ptr& failure, const RequestLabel& label, int attempt,
                                 std::stop_token stop,
                                 std::optional<std::chrono::steady_clock::time_point> deadline) const
{
    // Passing false is enough here: a 404 or 410 is Permanent or Forgotten, and neither is
    // retried.
    if (stop.stop_requested() || attempt >= kAttempts || classify(failure, false) != FailureKind::Temporary)
        std::rethrow_exception(failure);
    const auto wait = waitAfter(attempt, failure);
    // No retry if the pause alone would reach the deadline.
    if (deadline && (std::chrono::steady_clock::now() + wait >= *deadline || timedOut(failure)))
        std::rethrow_exception(failure);
    logRetry(failure, label, attempt, kAttempts, wait);
    // Runs before the pause, on the requesting thread; an exception from the callback ends run.
    if (onRetry_) {
        RetryNotice notice = retryNotice(failure, label.part, attempt, kAttempts, wait);
        notice.request = label.what;
        onRetry_(notice);
    }
    waitOrCancel(wait, stop);
}

} // namespace zelvo
