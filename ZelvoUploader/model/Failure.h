// How a failed operation reaches the user: its description, and whether the
// site said the session is gone.
#pragma once

#include <exception>

#include <QString>

namespace zelvo {

// The error's user-facing description; a fixed text for anything else.
QString describe(const std::exception_ptr& failure);
// An APIError with status 401.
bool unauthorized(const std::exception_ptr& failure);
// The one cancellation error.
bool cancellation(const std::exception_ptr& failure);

} // namespace zelvo
