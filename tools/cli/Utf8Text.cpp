/*
 * Walks text one UTF-8 sequence at a time. sequenceAt judges the bytes at a position and gives the
 * step to the next one; isUtf8 stops at the first bad one, while rewrite copies good sequences and
 * puts U+FFFD for the others. repairUtf8 and printable differ only in whether control characters
 * are replaced as well.
 */
#include "Utf8Text.h"

#include "ExitCodes.h"
#include "common/Messages.h"

namespace zelvo::cli {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0 (no overlong forms, no
// surrogates, nothing past U+10FFFF).
std::size_t sequenceAt(std::string_view s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    std::size_t n;
    // Only the second byte's range depends on the lead byte. E0 9F BF would spell U+07FF in three
    // bytes where two suffice, so E0 asks for at least A0; ED stops at 9F, just before the
    // surrogates.
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            low = 0xA0;
        if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length test must come first: it keeps the reads of the following bytes inside the text.
    if (i + n > s.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return n;
}

bool isControl(std::string_view s, std::size_t i, std::size_t n)
{
    const auto c = static_cast<unsigned char>(s[i]);
    // This takes in newline and tab, so printable text stays on one line.
    if (n == 1)
        return c < 0x20 || c == 0x7F;
    return n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) <= 0x9F; // U+0080–U+009F
}

std::string rewrite(std::string_view text, bool controlsToo)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceAt(text, i);
        if (n == 0 || (controlsToo && isControl(text, i, n))) {
            out += kReplacement;
            // A bad byte moves on by one only, so the bytes after it are judged afresh: E4 41
            // becomes U+FFFD and "A". A two-byte control becomes a single U+FFFD.
            i += n == 0 ? 1 : n;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace

bool isUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceAt(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string repairUtf8(std::string_view text)
{
    return rewrite(text, false);
}

std::string printable(std::string_view text)
{
    return rewrite(text, true);
}

void requireUtf8(std::string_view text, const std::string& what)
{
    if (!isUtf8(text))
        throw UsageError(fill(_("%1不是有效的 UTF-8 文字"), {what}));
}

} // namespace zelvo::cli
