/*
 * Looks for bbr in the kernel's list of allowed congestion controls and, when it is there,
 * requests it on new IP sockets. The list is read at the first such socket and the verdict is kept
 * for the process.
 */
#include "Congestion.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace zelvo {

bool allowsBbr(std::string_view allowed)
{
    while (!allowed.empty()) {
        const std::size_t start = allowed.find_first_not_of(" \t\n");
        if (start == std::string_view::npos)
            break;
        allowed.remove_prefix(start);
        // The last word has no separator after it, so npos is cut to the remaining size.
        const std::size_t end = std::min(allowed.find_first_of(" \t\n"), allowed.size());
        // Whole words are compared: "bbr2" does not match.
        if (allowed.substr(0, end) == "bbr")
            return true;
        allowed.remove_prefix(end);
    }
    return false;
}

namespace {

bool bbrAllowed()
{
    // Read once: root may set any, but only what the system allows anyone
    // is chosen here.
    static const bool allowed = [] {
        std::ifstream in("/proc/sys/net/ipv4/tcp_allowed_congestion_control");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        return allowsBbr(text);
    }();
    return allowed;
}

} // namespace

int preferBbr(void*, curl_socket_t socket, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN && bbrAllowed()) {
        static constexpr char name[] = "bbr";
        (void)::setsockopt(socket, IPPROTO_TCP, TCP_CONGESTION, name, sizeof name - 1);
    }
    return CURL_SOCKOPT_OK;
}

} // namespace zelvo
