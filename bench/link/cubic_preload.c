/* Makes the program it is preloaded into see the network as a desktop's:
 * every TCP socket starts with the congestion control named in
 * $BENCH_TCP_CC (cubic, a desktop's default; the machines here default to
 * BBR), and a request for another one is refused as an unprivileged
 * program's would be where the system allows only reno and cubic — unless
 * $BENCH_ALLOW_BBR is 1. For the benchmark only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

int socket(int domain, int type, int protocol)
{
    static int (*real)(int, int, int);
    if (!real)
        real = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
    int fd = real(domain, type, protocol);
    const char* cc = getenv("BENCH_TCP_CC");
    if (fd >= 0 && cc && *cc && (domain == AF_INET || domain == AF_INET6) && (type & 0xf) == SOCK_STREAM)
        (void)setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, cc, (socklen_t)strlen(cc));
    return fd;
}

int setsockopt(int fd, int level, int name, const void* value, socklen_t length)
{
    static int (*real)(int, int, int, const void*, socklen_t);
    if (!real)
        real = (int (*)(int, int, int, const void*, socklen_t))dlsym(RTLD_NEXT, "setsockopt");
    const char* allow = getenv("BENCH_ALLOW_BBR");
    if (level == IPPROTO_TCP && name == TCP_CONGESTION && length >= 3 && memcmp(value, "bbr", 3) == 0 &&
        !(allow && strcmp(allow, "1") == 0)) {
        errno = EPERM;
        return -1;
    }
    return real(fd, level, name, value, length);
}
