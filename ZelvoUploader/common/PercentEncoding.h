// %XX escapes: an upload id in a query, a file name kept as JSON text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// Every byte for which `keep` is false written as '%' and two upper-case hex
// digits; '%' itself is always escaped.
std::string percentEncode(std::string_view text, bool (*keep)(unsigned char));

// The bytes back; none when a '%' is not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

// A file path as JSON text. Paths need not be UTF-8, JSON text must be: bytes
// outside printable ASCII, and '%', are written as %XX, so that any name
// comes back byte for byte.
std::string encodeFilePath(std::string_view path);
std::optional<std::string> decodeFilePath(std::string_view text);

} // namespace zelvo
