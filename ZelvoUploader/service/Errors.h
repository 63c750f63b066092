// The failures of talking to the site: its own error answers, the network,
// unreadable answers and requests that cannot be built. The errors every
// subsystem shares come with them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "common/Errors.h"

namespace zelvo {

// A failure that the site reports: the HTTP status (0 when the answer was not
// HTTP at all) and the site's own text or a fixed text.
class APIError : public std::runtime_error {
public:
    APIError(int status, const std::string& message, std::optional<double> retryAfter = std::nullopt)
        : std::runtime_error(message),
          status_(status),
          retryAfter_(retryAfter)
    {
    }
    int status() const noexcept { return status_; }
    const char* message() const noexcept { return what(); }
    // Seconds the site asked to wait before trying again (Retry-After).
    std::optional<double> retryAfter() const noexcept { return retryAfter_; }

private:
    int status_;
    std::optional<double> retryAfter_;
};

// The network could not deliver a request or its answer. `what()` is a short
// Chinese sentence, never libcurl's English (`curlCode` keeps the detail).
class TransportError : public std::runtime_error {
public:
    TransportError(int curlCode, const std::string& description) : std::runtime_error(description), code_(curlCode) {}
    int curlCode() const noexcept { return code_; }

private:
    int code_;
};

// An answer arrived but its JSON does not describe the expected record.
class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const std::string& detail);
    const std::string& detail() const noexcept { return detail_; }

private:
    std::string detail_;
};

// A request could not be built (an id that makes the address invalid).
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace zelvo
