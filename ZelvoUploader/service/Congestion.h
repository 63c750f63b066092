// BBR for the connections that carry parts, where the system lets an
// unprivileged program choose it (net.ipv4.tcp_allowed_congestion_control):
// on a long or slightly lossy path one BBR connection does what a dozen
// cubic ones do. Elsewhere the system's default stays.
#pragma once

#include <string_view>

#include <curl/curl.h>

namespace zelvo {

// Whether "bbr" is among the allowed congestion controls in `allowed` (the
// sysctl's text).
bool allowsBbr(std::string_view allowed);

// The sockopt callback for libcurl (CURLOPT_SOCKOPTFUNCTION): asks for BBR
// when allowed; a refusal leaves the socket as it was.
int preferBbr(void* unused, curl_socket_t socket, curlsocktype purpose);

} // namespace zelvo
