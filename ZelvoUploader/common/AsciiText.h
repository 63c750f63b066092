// Case folding for the protocol words the core compares (schemes, header
// names, media types, file extensions): ASCII only, whatever the C locale.
#pragma once

#include <string>
#include <string_view>

namespace zelvo {

constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

} // namespace zelvo
