// Strict typed reads from a JSON object: a text must be a JSON string, an
// integer a JSON number with an integral value within 64 bits, a double any
// JSON number. Optional keys accept absence and null alike. Unknown keys are
// never looked at. Every violation is a DecodeError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zelvo::json {

using Json = nlohmann::json;

const Json& object(const Json& value, const char* what);

std::string text(const Json& obj, const char* key);
std::int64_t integer(const Json& obj, const char* key);
double number(const Json& obj, const char* key);

std::optional<std::string> optionalText(const Json& obj, const char* key);

// Parses a body; a body that is not JSON at all is a DecodeError.
Json parse(const std::string& body);

} // namespace zelvo::json
