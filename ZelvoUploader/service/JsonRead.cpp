/*
 * Turns the text of an answer into JSON and reads typed fields from it, reporting failures as
 * DecodeError. parse checks the nesting before the parser runs; the field readers then look up a
 * key and check its type before converting, so a library type error does not reach the caller.
 */
#include "JsonRead.h"

#include <cmath>

#include "Errors.h"

namespace zelvo::json {

namespace {

// A null value counts as missing, as in optionalText, which returns nullopt for both instead of
// throwing. The reference points into obj and must not outlive it.
const Json& required(const Json& obj, const char* key)
{
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        throw DecodeError(std::string("missing key \"") + key + "\"");
    return *it;
}

[[noreturn]] void wrongType(const char* key, const char* expected)
{
    throw DecodeError(std::string("key \"") + key + "\" is not " + expected);
}

} // namespace

const Json& object(const Json& value, const char* what)
{
    if (!value.is_object())
        throw DecodeError(std::string(what) + " is not a JSON object");
    return value;
}

std::string text(const Json& obj, const char* key)
{
    const Json& v = required(obj, key);
    if (!v.is_string())
        wrongType(key, "a string");
    return v.get<std::string>();
}

std::int64_t integer(const Json& obj, const char* key)
{
    const Json& v = required(obj, key);
    // Tested first because is_number_integer also accepts unsigned values; 9223372036854775808
    // would otherwise turn negative.
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            wrongType(key, "an integer within 64 bits");
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_float()) {
        // 25.0 is an integral value; 25.5 and values past 64 bits are not.
        double d = v.get<double>();
        // The upper bound is exclusive: 2^63 is an exact double but does not fit, while -2^63
        // does. The range test must come before the cast, which is undefined outside it.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    wrongType(key, "an integer");
}

double number(const Json& obj, const char* key)
{
    const Json& v = required(obj, key);
    if (!v.is_number())
        wrongType(key, "a number");
    return v.get<double>();
}

std::optional<std::string> optionalText(const Json& obj, const char* key)
{
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        wrongType(key, "a string");
    return it->get<std::string>();
}

namespace {

// The parser nests as deep as the text does, and a few megabytes of "[[[["
// cost it hundreds of megabytes; no answer of the site comes near this.
constexpr int kMaxDepth = 64;

// Brackets inside strings do not count, and an escaped quote does not end a string. Brackets are
// not matched by kind; malformed text is left to the parser.
bool tooDeep(const std::string& body)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : body) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // 64 open levels pass; the 65th stops the scan.
            if (++depth > kMaxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

Json parse(const std::string& body)
{
    if (tooDeep(body))
        throw DecodeError("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    try {
        return Json::parse(body);
    } catch (const Json::exception& e) {
        // Not only syntax errors: a number beyond a double (1e400) is an
        // out_of_range error of the parser.
        throw DecodeError(e.what());
    }
}

} // namespace zelvo::json
