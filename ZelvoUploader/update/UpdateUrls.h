// Addresses of the release manifest and of the archive it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// base + "zelvo-app/latest.json" appended as path components: "/sub" gives
// "/sub/zelvo-app/latest.json", "/" or no path "/zelvo-app/latest.json".
// None when the base is no URL.
std::optional<std::string> manifestUrl(std::string_view base);

// The manifest's "zip" resolved against the base: a relative reference is
// taken from the site, an absolute one as it stands. None when it forms no
// URL, or when its host is not the base's host (scheme, port and path are
// not compared; two absent hosts are equal).
std::optional<std::string> archiveUrl(std::string_view base, std::string_view zip);

} // namespace zelvo
