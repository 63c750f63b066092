// Error values that carry a user-facing message, and the two platform-like
// failures (transport, cancellation) that every core subsystem shares.
#pragma once

#include <stdexcept>
#include <string>

namespace zelvo {

// A failure the program detects itself; `what()` is exactly its fixed message.
class AppError : public std::runtime_error {
public:
    explicit AppError(const std::string& message) : std::runtime_error(message) {}
    const char* message() const noexcept { return what(); }
};

// A failure that the site reports: the HTTP status (0 when the answer was not
// HTTP at all) and the site's own text or a fixed text.
class APIError : public std::runtime_error {
public:
    APIError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
    int status() const noexcept { return status_; }
    const char* message() const noexcept { return what(); }

private:
    int status_;
};

// The network could not deliver a request or its answer. `what()` is a short
// Chinese sentence, never libcurl's English (`curlCode` keeps the detail).
class TransportError : public std::runtime_error {
public:
    TransportError(int curlCode, const std::string& description)
        : std::runtime_error(description), code_(curlCode) {}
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

// The one cancellation failure: raised by every long operation that was
// asked to stop. Whoever shows errors shows nothing for this one.
class CancelledError : public std::runtime_error {
public:
    CancelledError() : std::runtime_error("已取消") {}
};

// A request could not be built (an id that makes the address invalid).
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the user is shown for a failure: the error's own message for the
// program's errors, a short Chinese sentence for file-system errors.
std::string describe(const std::exception& error);

} // namespace zelvo
