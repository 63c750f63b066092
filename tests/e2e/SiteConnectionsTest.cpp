// Slow clients against the site: heads and bodies that do not arrive in
// time are dropped, and while they dribble in other requests are answered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "SiteFixture.h"

using namespace zelvo;
using namespace zelvo::test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

int connectTo(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendText(int fd, const std::string& text)
{
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// True once the site has closed its end (anything it sent is read and dropped).
bool closedBySite(int fd)
{
    char buf[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

bool closedWithin(int fd, std::chrono::milliseconds limit)
{
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (closedBySite(fd))
            return true;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 50);
    }
    return closedBySite(fd);
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

} // namespace

TEST_F(SiteTest, SlowHeadsNeitherStallOthersNorStay)
{
    start({"--head-timeout", "3"});
    // More connections than the site has workers, each sending one header
    // line now and then and never the end of its head.
    const auto began = Clock::now();
    std::vector<int> slow;
    for (int i = 0; i < 40; ++i) {
        int fd = connectTo(site->port());
        ASSERT_GE(fd, 0);
        sendText(fd, "GET /zelvo/studio HTTP/1.1\r\n");
        slow.push_back(fd);
    }
    std::size_t open = slow.size();
    int asked = 0;
    while (open > 0 && secondsSince(began) < 10) {
        open = 0;
        for (int fd : slow)
            if (!closedBySite(fd) && sendText(fd, "X-Slow: 1\r\n"))
                ++open;
        // Meanwhile an ordinary request is answered at once, long before the
        // slow ones run out of time.
        if (asked < 3) {
            ++asked;
            auto t0 = Clock::now();
            EXPECT_EQ(fetch("GET", "/zelvo/studio").status, 401);
            EXPECT_LT(secondsSince(t0), 1.5) << "an ordinary request waited for the slow ones";
        }
        std::this_thread::sleep_for(250ms);
    }
    // Trickling does not keep a head alive past its deadline.
    EXPECT_EQ(open, 0u);
    EXPECT_LT(secondsSince(began), 7) << "slow heads were not dropped at their deadline";
    for (int fd : slow)
        ::close(fd);
    EXPECT_EQ(fetch("GET", "/zelvo/studio").status, 401);
}

TEST_F(SiteTest, BodiesMustArriveInTimeUnlessTheSiteItselfIsSlow)
{
    start({"--body-timeout", "1", "--throttle", "8192"});
    // A body that stops half-way is dropped at its deadline.
    int fd = connectTo(site->port());
    ASSERT_GE(fd, 0);
    sendText(fd, "PUT /__test/sink HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\nonly ten b");
    EXPECT_TRUE(closedWithin(fd, 5000ms)) << "a stalled body kept its connection";
    ::close(fd);

    // A body the site reads slowly on purpose (24 KiB at 8 KiB/s) is not cut
    // off by its deadline (1 s + 1 s for its size).
    auto t0 = Clock::now();
    auto answer = fetch("PUT", "/__test/sink", {}, std::string(24 * 1024, 'x'));
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_GE(secondsSince(t0), 2.5) << "the throttle did not hold the pace";
}
