/*
 * Escapes bytes as %XX and turns them back; the file-path pair is the same code with printable
 * ASCII as the set that stays readable. Decoding gives the whole text or nothing, so a caller
 * never gets half of it.
 */
#include "common/PercentEncoding.h"

namespace zelvo {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string percentEncode(std::string_view text, bool (*keep)(unsigned char))
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c != '%' && keep(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High four bits first: byte 0xE6 gives hex[14] and hex[6], so "%E6".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist before they are read: in "a%4", i is 1 and i + 2 equals the size
        // 3, so the answer is nullopt.
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
            return std::nullopt;
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    return out;
}

std::string encodeFilePath(std::string_view path)
{
    return percentEncode(path, [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
}

std::optional<std::string> decodeFilePath(std::string_view text)
{
    return percentDecode(text);
}

} // namespace zelvo
