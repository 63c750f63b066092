// The failures that every core subsystem shares: the program's own error with
// a fixed user-facing message, and the one cancellation with its stop check.
#pragma once

#include <exception>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "common/Messages.h"

namespace zelvo {

// A failure the program detects itself; `what()` is exactly its fixed message.
class AppError : public std::runtime_error {
public:
    explicit AppError(const std::string& message) : std::runtime_error(message) {}
    const char* message() const noexcept { return what(); }
};

// The one cancellation failure: raised by every long operation that was
// asked to stop. Whoever shows errors shows nothing for this one.
class CancelledError : public std::runtime_error {
public:
    CancelledError() : std::runtime_error(_("已取消")) {}
};

// Throws CancelledError when `stop` has fired. Long loops call it once per
// packet, frame or part so that cancellation takes effect within one step.
void throwIfStopped(const std::stop_token& stop);

// What the user is shown for a failure: the error's own message for the
// program's errors; for file-system errors a Chinese sentence that names the
// path and the cause.
std::string describe(const std::exception& error);

} // namespace zelvo
