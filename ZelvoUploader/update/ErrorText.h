// The user-facing text of a failure the installer meets.
#pragma once

#include <exception>
#include <string>
#include <system_error>

namespace zelvo {

// The own error values and transport errors give their message; file system
// and process errors a short Chinese sentence for the common causes.
std::string errorText(std::exception_ptr error);
std::string describe(const std::error_code& code);

} // namespace zelvo
