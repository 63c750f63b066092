// Arbitrary bytes as the release manifest: it decodes or fails with
// DecodeError, and the archive address it names is either refused or lands
// on the site's own host when the download parses it again.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "service/CurlUrl.h"
#include "service/Errors.h"
#include "service/JsonRead.h"
#include "update/Release.h"
#include "update/UpdateUrls.h"

namespace {

std::string hostOf(const std::string& url)
{
    zelvo::CurlUrl parsed = zelvo::parseCurlUrl(url);
    if (!parsed)
        return "(unparsable)";
    std::string host = zelvo::curlUrlPart(parsed.get(), CURLUPART_HOST).value_or("");
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string body(reinterpret_cast<const char*>(data), size);
    zelvo::Release release;
    try {
        release = zelvo::decode<zelvo::Release>(zelvo::json::parse(body));
    } catch (const zelvo::DecodeError&) {
        return 0;
    }
    for (const char* base : {"https://tobrin.com", "http://127.0.0.1:8080"}) {
        std::optional<std::string> url = zelvo::archiveUrl(base, release.zip);
        if (url && hostOf(*url) != hostOf(base))
            __builtin_trap();
    }
    return 0;
}
