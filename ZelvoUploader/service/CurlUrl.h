// Small owners for libcurl's URL parser, shared by the address rules of the
// client and of the self-update.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace zelvo {

struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// The parsed URL, or null when libcurl refuses the text.
inline CurlUrl parseCurlUrl(std::string_view text, unsigned int flags = CURLU_NON_SUPPORT_SCHEME)
{
    CurlUrl url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), flags) != CURLUE_OK)
        return nullptr;
    return url;
}

// One part of a parsed URL, or none when it has no such part.
inline std::optional<std::string> curlUrlPart(CURLU* url, CURLUPart which)
{
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value)
        return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

} // namespace zelvo
