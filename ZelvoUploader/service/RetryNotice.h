// What a caller is told when one part of a multipart upload failed and is
// about to be sent again, so that a waiting upload does not look frozen.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace zelvo {

struct RetryNotice {
    std::int64_t part = 0;                 // part number; 0 for the other requests of an upload
    int attempt = 0;                       // the attempt that just failed, from 1
    int attempts = 0;                      // most attempts a part gets
    int status = 0;                        // HTTP status of the failed answer; 0 when there was none
    std::string reason;                    // the failure's user-facing description
    std::chrono::duration<double> wait{0}; // before the next attempt
    std::exception_ptr failure;            // the error itself
    std::string request;                   // names a request other than a part ("完成上传请求")
};

using RetryFn = std::function<void(const RetryNotice&)>;

RetryNotice retryNotice(const std::exception_ptr& failure, std::int64_t part, int attempt, int attempts,
                        std::chrono::duration<double> wait);

} // namespace zelvo
