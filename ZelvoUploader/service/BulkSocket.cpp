/*
 * Limits how much unsent data each IP connection opened by libcurl may queue; a failed setsockopt
 * is ignored and the connection proceeds.
 */
#include "BulkSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace zelvo {

int setUpBulkSocket(void*, curl_socket_t socket, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN) {
        const int unsent = kBulkUnsentBytes;
        (void)::setsockopt(socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof unsent);
    }
    return CURL_SOCKOPT_OK;
}

} // namespace zelvo
