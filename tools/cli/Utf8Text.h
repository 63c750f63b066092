// Text that reaches the site or the terminal: checked or repaired UTF-8.
// The site's JSON cannot carry anything else, and a hostile answer must not
// steer the terminal with control characters.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::cli {

bool isUtf8(std::string_view text);

// Every byte that is not part of a well-formed UTF-8 sequence becomes U+FFFD.
std::string repairUtf8(std::string_view text);

// repairUtf8, and control characters (C0, DEL, C1) become U+FFFD too: for
// texts from outside printed as they are.
std::string printable(std::string_view text);

// A UsageError "<what>不是有效的 UTF-8 文字" unless `text` is UTF-8.
void requireUtf8(std::string_view text, const std::string& what);

} // namespace zelvo::cli
