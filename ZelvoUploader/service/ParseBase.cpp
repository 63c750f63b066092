/*
 * Turns a typed server address into scheme, host and optional port, or nullopt if it does not
 * qualify. The text is trimmed, given a scheme when it has none, parsed by libcurl and rebuilt
 * from its host and port, so a path, query or user name is dropped. Plain http survives only for
 * localhost and 127.0.0.1.
 */
#include "CurlUrl.h"
#include "ZelvoAPI.h"

namespace zelvo {

namespace {

// Length of a white-space or line-break character at the front of `s`
// (ASCII and the Unicode spaces that pasted text brings along), or 0.
std::size_t spaceAtFront(std::string_view s)
{
    if (s.empty())
        return 0;
    unsigned char c = s[0];
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    static const std::string_view wide[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (auto w : wide)
        if (s.starts_with(w))
            return w.size();
    return 0;
}

std::size_t spaceAtBack(std::string_view s)
{
    if (s.empty())
        return 0;
    // The longest space in the table has 3 bytes. The match must fill the whole tail of n bytes,
    // so a space followed by other text does not count.
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
        if (spaceAtFront(s.substr(s.size() - n)) == n)
            return n;
    return 0;
}

std::string_view trim(std::string_view s)
{
    while (std::size_t n = spaceAtFront(s))
        s.remove_prefix(n);
    while (std::size_t n = spaceAtBack(s))
        s.remove_suffix(n);
    return s;
}

} // namespace

std::optional<std::string> ZelvoAPI::parseBase(std::string_view typed)
{
    std::string_view trimmed = trim(typed);
    std::string text;
    if (trimmed.find("://") != std::string_view::npos)
        text = trimmed;
    else if (trimmed.starts_with("localhost") || trimmed.starts_with("127.0.0.1"))
        text = "http://" + std::string(trimmed);
    else
        text = "https://" + std::string(trimmed);

    // The scheme as typed: only "http" and "https", spelled exactly so.
    std::string scheme = text.substr(0, text.find("://"));
    if (scheme != "http" && scheme != "https")
        return std::nullopt;

    CurlUrl url = parseCurlUrl(text);
    if (!url)
        return std::nullopt;

    std::optional<std::string> host = curlUrlPart(url.get(), CURLUPART_HOST);
    if (!host || host->empty())
        return std::nullopt;
    // A bare name such as "myserver" is refused; a dot is required of every host but localhost.
    if (*host != "localhost" && host->find('.') == std::string::npos)
        return std::nullopt;

    bool loopback = *host == "localhost" || *host == "127.0.0.1";
    std::string out = (loopback ? scheme : std::string("https")) + "://" + *host;
    if (std::optional<std::string> port = curlUrlPart(url.get(), CURLUPART_PORT))
        out += ":" + *port;

    // The rebuilt address must itself be a valid URL.
    if (!parseCurlUrl(out, 0))
        return std::nullopt;
    return out;
}

} // namespace zelvo
