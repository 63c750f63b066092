// A link between two network namespaces, for the upload benchmark only (this
// kernel has no netem): a TUN device in each, and between them, per
// direction, a rate with a tail-drop queue, a fixed delay and random loss.
// Run as root by bench/link/run.sh; never by the tests.
//
//   linkemu NS_A NS_B RATE_A_TO_B RATE_B_TO_A DELAY_MS LOSS QUEUE_BYTES
// Rates in bits per second, DELAY_MS each way, LOSS a fraction (0.001).
// Makes the device "zlink" in each namespace, prints "ready", and runs until
// killed; on SIGTERM prints what it passed and dropped.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stopping = 0;

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "linkemu: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// A TUN device named "zlink" inside the namespace `ns`.
int tunIn(const std::string& ns)
{
    const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (home < 0 || there < 0)
        die("open namespace " + ns);
    if (::setns(there, CLONE_NEWNET) != 0)
        die("enter namespace " + ns);
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        die("open /dev/net/tun");
    ifreq req{};
    req.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(req.ifr_name, "zlink", IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &req) != 0)
        die("make the device in " + ns);
    if (::setns(home, CLONE_NEWNET) != 0)
        die("leave namespace " + ns);
    ::close(home);
    ::close(there);
    return fd;
}

struct Packet {
    Clock::time_point due;
    std::vector<char> bytes;
};

// One direction: the bottleneck's queue drains at `rate`, then each packet
// travels `delay`. Loss strikes before the queue.
struct Direction {
    int from = -1, to = -1;
    double bytesPerSecond = 0;
    Clock::duration delay{};
    double loss = 0;
    double queueBytes = 0;
    Clock::time_point freeAt{}; // when the bottleneck has sent all it holds
    std::deque<Packet> line;    // in order of arrival, so also of `due`
    std::uint64_t passed = 0, lost = 0, tailDropped = 0;

    void take(std::vector<char> bytes, Clock::time_point now, std::mt19937_64& random)
    {
        if (loss > 0 && std::uniform_real_distribution<double>(0, 1)(random) < loss) {
            ++lost;
            return;
        }
        const Clock::time_point start = std::max(now, freeAt);
        const double waiting = std::chrono::duration<double>(start - now).count() * bytesPerSecond;
        if (waiting + static_cast<double>(bytes.size()) > queueBytes) {
            ++tailDropped;
            return;
        }
        freeAt = start + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(static_cast<double>(bytes.size()) / bytesPerSecond));
        line.push_back({freeAt + delay, std::move(bytes)});
    }

    void deliver(Clock::time_point now)
    {
        while (!line.empty() && line.front().due <= now) {
            // A full device queue on the far side is a drop, as on a wire.
            (void)::write(to, line.front().bytes.data(), line.front().bytes.size());
            line.pop_front();
            ++passed;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: linkemu NS_A NS_B RATE_A_TO_B RATE_B_TO_A DELAY_MS LOSS QUEUE_BYTES\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopping = 1; });
    std::signal(SIGINT, [](int) { stopping = 1; });
    const int a = tunIn(argv[1]), b = tunIn(argv[2]);
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(std::strtod(argv[5], nullptr)));
    const double loss = std::strtod(argv[6], nullptr), queue = std::strtod(argv[7], nullptr);
    Direction dirs[2];
    for (int i = 0; i < 2; ++i) {
        dirs[i].from = i == 0 ? a : b;
        dirs[i].to = i == 0 ? b : a;
        dirs[i].bytesPerSecond = std::strtod(argv[3 + i], nullptr) / 8;
        dirs[i].delay = delay;
        dirs[i].loss = loss;
        dirs[i].queueBytes = queue;
    }
    std::mt19937_64 random(std::random_device{}());
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<char> buffer(65536);
    while (!stopping) {
        Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::milliseconds(100);
        for (Direction& d : dirs)
            if (!d.line.empty())
                next = std::min(next, d.line.front().due);
        const auto wait = std::max(next - now, Clock::duration::zero());
        timespec ts{static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(wait).count()),
                    static_cast<long>((wait % std::chrono::seconds(1)).count())};
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (::ppoll(fds, 2, &ts, nullptr) < 0 && errno != EINTR)
            die("poll");
        now = Clock::now();
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            for (;;) {
                const ssize_t n = ::read(dirs[i].from, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                dirs[i].take(std::vector<char>(buffer.begin(), buffer.begin() + n), now, random);
            }
        }
        for (Direction& d : dirs)
            d.deliver(Clock::now());
    }
    for (int i = 0; i < 2; ++i)
        std::fprintf(stderr, "linkemu %s: %llu passed, %llu lost at random, %llu dropped at the full queue\n",
                     i == 0 ? "a→b" : "b→a", static_cast<unsigned long long>(dirs[i].passed),
                     static_cast<unsigned long long>(dirs[i].lost),
                     static_cast<unsigned long long>(dirs[i].tailDropped));
    return 0;
}
