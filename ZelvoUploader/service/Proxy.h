// Which proxy libcurl takes from the environment for an address, so that a
// failure of the proxy can be named as the proxy's. Debian 12's libcurl
// cannot tell afterwards which proxy it used, so its own rules are followed:
// "<scheme>_proxy" (for http only the lower-case name), its upper-case
// name, "all_proxy", "ALL_PROXY"; empty values count as unset; "no_proxy"
// (else "NO_PROXY") exempts hosts. The client sets no proxy option of its
// own, so these variables are all there is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// The proxy a request to `url` goes through, as "host:port" (never its user
// or password), "" when its address cannot be read; none when the request
// goes direct.
std::optional<std::string> proxyFor(std::string_view url);

// Whether `host` (a name, an IPv4 address or a bracketed IPv6 address) is
// exempted by a no_proxy list: "*" alone, or names, separated by commas or
// blanks, that match the host or a domain above it; addresses match by
// their CIDR network.
bool exemptFromProxy(std::string_view host, std::string_view noProxy);

} // namespace zelvo
