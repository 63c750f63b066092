// What the user reads for a failure: the program's own Chinese sentences,
// never a library's internal text.
#pragma once

#include <exception>
#include <string>

namespace zelvo::cli {

std::string userMessage(const std::exception& error);

} // namespace zelvo::cli
