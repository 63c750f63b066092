/*
 * Builds the manifest and archive addresses with libcurl's URL parser instead of joining strings.
 * Each function parses the base, changes that handle and reads the whole URL back, answering none
 * as soon as the parser refuses a step.
 */
#include "UpdateUrls.h"

#include <memory>

#include "common/AsciiText.h"
#include "service/CurlUrl.h"

namespace zelvo {

namespace {

using Url = CurlUrl;

Url parse(std::string_view text)
{
    return parseCurlUrl(text);
}

std::optional<std::string> get(CURLU* url, CURLUPart which)
{
    return curlUrlPart(url, which);
}

} // namespace

std::optional<std::string> manifestUrl(std::string_view base)
{
    Url url = parse(base);
    if (!url)
        return std::nullopt;
    std::string path = get(url.get(), CURLUPART_PATH).value_or("");
    if (!path.ends_with('/'))
        path += '/';
    path += "zelvo-app/latest.json";
    if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return get(url.get(), CURLUPART_URL);
}

std::optional<std::string> archiveUrl(std::string_view base, std::string_view zip)
{
    // c_str() below would end at an embedded NUL, so the rest of the name would be dropped
    // silently.
    if (zip.empty() || zip.find('\0') != std::string_view::npos)
        return std::nullopt;
    Url url = parse(base);
    if (!url)
        return std::nullopt;
    // Read before the next call, which replaces the handle's URL and with it the host.
    auto baseHost = get(url.get(), CURLUPART_HOST);
    // With a URL already set, a relative reference is resolved against it.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(zip).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto host = get(url.get(), CURLUPART_HOST);
    // Host names ignore case, hence the lower-casing. The presence test comes first so that
    // baseHost is set whenever host is dereferenced.
    if (host.has_value() != baseHost.has_value() || (host && asciiLower(*host) != asciiLower(*baseHost)))
        return std::nullopt;
    return get(url.get(), CURLUPART_URL);
}

} // namespace zelvo
