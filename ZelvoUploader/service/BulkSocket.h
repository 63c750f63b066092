// The connections to the site, which carry parts: little unsent in the
// kernel, so that the bytes handed over are close to the bytes on the way —
// the pace measured, the pause and the figures follow the link, not the
// filling of a send buffer of several megabytes. Their congestion control
// stays the system's: BBR, where an unprivileged program may choose it,
// carried more across long lossy paths but left another program's cubic
// stream beside it a tenth of its share (bench/link, case "fair").
#pragma once

#include <curl/curl.h>

namespace zelvo {

// Unsent bytes a connection keeps queued in the kernel at most: enough for a
// 500 Mbit/s link between two wake-ups of the sender.
inline constexpr int kBulkUnsentBytes = 256 * 1024;

// The sockopt callback for libcurl (CURLOPT_SOCKOPTFUNCTION); a refusal
// leaves the socket as it was.
int setUpBulkSocket(void* unused, curl_socket_t socket, curlsocktype purpose);

} // namespace zelvo
