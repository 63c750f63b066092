// `--json`: one JSON object on stdout for scripts.
#pragma once

#include <nlohmann/json.hpp>

namespace zelvo::cli {

// One line; any text that is not UTF-8 has its bad bytes replaced (U+FFFD)
// instead of failing.
void printJson(const nlohmann::ordered_json& object);

} // namespace zelvo::cli
