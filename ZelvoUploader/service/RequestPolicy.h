// The one rule for every request of an upload (version and rendition start,
// each part, complete, poster, abort): which failures are worth another try,
// how long to wait before it, and what a failure that stays means for the
// upload. The job decides keep / start fresh / give up from `classify` alone.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>

#include "RetryNotice.h"

namespace zelvo {

enum class FailureKind {
    Temporary, // network, 408, 429, 5xx, a 2xx that cannot be read: try again, later keep the upload
    SignedOut, // 401: keep the upload until the user signs in again
    Forgotten, // 404/410 about an upload the site gave us: it no longer knows it
    Permanent, // any other refusal: the site's message ends the upload
    Cancelled, // the caller stopped
};

// `aboutKnownUpload`: the request names an upload (or version) the site
// created for us, so 404/410 means the site dropped it rather than that the
// address is wrong.
FailureKind classify(const std::exception_ptr& failure, bool aboutKnownUpload);

// What one request of an upload is, for the user's retry line.
struct RequestLabel {
    std::string what;      // "开始上传请求", "完成上传请求", …; empty for a part
    std::int64_t part = 0; // the part number of a part
};

class RequestPolicy {
public:
    static constexpr int kAttempts = 6;

    // `base`: the waits are attempt × attempt × base (1.5, 6, 13.5, 24 and
    // 37.5 seconds for 1.5).
    RequestPolicy(std::chrono::duration<double> base, RetryFn onRetry) : base_(base), onRetry_(std::move(onRetry)) {}

    // Runs `once` until it returns, retrying temporary failures. The last
    // failure, or the first that is not temporary, is raised unchanged.
    // Retries stop at `deadline` when one is given.
    template <class F>
    auto run(const RequestLabel& label, std::stop_token stop, F&& once,
             std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) const -> decltype(once())
    {
        for (int attempt = 1;; ++attempt) {
            try {
                return once();
            } catch (...) {
                afterFailure(std::current_exception(), label, attempt, stop, deadline);
            }
        }
    }

    // The wait after failed attempt `attempt` (from 1); a Retry-After of a
    // 429 or 503 answer is honoured up to the longest wait of a part.
    std::chrono::duration<double> waitAfter(int attempt, const std::exception_ptr& failure) const;

private:
    // Raises `failure` when it is not to be retried; otherwise tells the
    // caller and waits (CancelledError when `stop` fires meanwhile).
    void afterFailure(const std::exception_ptr& failure, const RequestLabel& label, int attempt, std::stop_token stop,
                      std::optional<std::chrono::steady_clock::time_point> deadline) const;

    std::chrono::duration<double> base_;
    RetryFn onRetry_;
};

// Sleeps for `d`, or less when `stop` fires, which raises CancelledError.
void waitOrCancel(std::chrono::duration<double> d, std::stop_token stop);

} // namespace zelvo
