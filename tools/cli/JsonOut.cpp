/*
 * Writes an object as compact JSON and flushes, so a script reading a pipe gets it at once.
 */
#include "JsonOut.h"

#include <cstdio>

namespace zelvo::cli {

void printJson(const nlohmann::ordered_json& object)
{
    std::string text = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

} // namespace zelvo::cli
