// What the user reads for a failure: the program's own Chinese sentences,
// never a library's internal text.
#pragma once

#include <exception>
#include <string>

namespace zelvo::cli {

std::string userMessage(const std::exception& error);
// The same for a failure caught elsewhere (anything not a std::exception too).
std::string userMessage(const std::exception_ptr& error);

} // namespace zelvo::cli
