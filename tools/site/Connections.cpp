#include "Connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelvo::site {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t maxHeadBytes = 64 * 1024;
constexpr std::chrono::seconds ioTimeout{60};

void closeSocket(int fd)
{
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

bool headComplete(const std::string& s)
{
    return s.find("\r\n\r\n") != std::string::npos || s.find("\n\n") != std::string::npos;
}

int millisUntil(Clock::time_point t, Clock::time_point now)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 1000LL * 3600));
}

void addressOf(int fd, bool peer, std::string& ip, int& port)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                 : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (r != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

// One request's reading and writing, with the deadline of the part of the
// request being read.
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(int fd, std::string buffered, Clock::time_point deadline, Throttle* throttle)
        : fd_(fd), buf_(std::move(buffered)), deadline_(deadline), throttle_(throttle)
    {
    }

    // Called once the head is read: the body's own deadline starts.
    void startBody(const httplib::Request& req, const ConnectionLimits& limits)
    {
        std::int64_t length = 0;
        try {
            if (req.has_header("Content-Length"))
                length = std::stoll(req.get_header_value("Content-Length"));
        } catch (const std::exception&) {
        }
        bodyLength_ = length;
        if (req.get_header_value("Transfer-Encoding") == "chunked") {
            length = std::int64_t{1} << 30;
            bodyLength_ = -1;
        }
        auto seconds = limits.body.count() + std::max<std::int64_t>(length, 0) / limits.bodyBytesPerSecond;
        deadline_ = Clock::now() + std::chrono::seconds(seconds);
        body_ = true;
        // Body bytes that came along with the head pay their way too.
        if (throttle_ && off_ < buf_.size() && length > 0)
            deadline_ += throttle_->take(std::min<std::size_t>(buf_.size() - off_, static_cast<std::size_t>(length)));
    }

    std::string leftover() const { return buf_.substr(off_); }

    // Whether the next request can follow on this connection: not when
    // reading or writing failed, nor when the body was left unread.
    bool reusable() const
    {
        if (broken_)
            return false;
        return !body_ || bodyLength_ < 0 || bodyRead_ >= bodyLength_;
    }

    bool is_readable() const override { return off_ < buf_.size() || waitFor(POLLIN, deadline_); }
    bool is_writable() const override { return waitFor(POLLOUT, Clock::now() + ioTimeout); }

    ssize_t read(char* ptr, size_t size) override
    {
        if (off_ >= buf_.size()) {
            if (!waitFor(POLLIN, deadline_)) {
                broken_ = true;
                return -1;
            }
            std::size_t want = 65536;
            if (throttle_ && body_)
                want = std::min(want, throttle_->piece());
            buf_.resize(want);
            off_ = 0;
            ssize_t n;
            do {
                n = ::recv(fd_, buf_.data(), want, 0);
            } while (n < 0 && errno == EINTR);
            buf_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            if (n <= 0) {
                broken_ = true;
                return n;
            }
            // Waiting in the throttle is the site's own doing.
            if (throttle_ && body_)
                deadline_ += throttle_->take(static_cast<std::size_t>(n));
        }
        std::size_t n = std::min(size, buf_.size() - off_);
        std::memcpy(ptr, buf_.data() + off_, n);
        off_ += n;
        if (body_)
            bodyRead_ += static_cast<std::int64_t>(n);
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (!is_writable()) {
            broken_ = true;
            return -1;
        }
        ssize_t n;
        do {
            n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            broken_ = true;
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, false, ip, port); }
    int socket() const override { return fd_; }

private:
    // Waits for the socket, no longer than the deadline nor one quiet minute.
    bool waitFor(short events, Clock::time_point deadline) const
    {
        for (;;) {
            auto now = Clock::now();
            if (now >= deadline)
                return false;
            pollfd p{fd_, events, 0};
            int r = ::poll(&p, 1, std::min(millisUntil(deadline, now), static_cast<int>(ioTimeout.count() * 1000)));
            if (r < 0 && errno == EINTR)
                continue;
            return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
        }
    }

    int fd_;
    std::string buf_;
    std::size_t off_ = 0;
    Clock::time_point deadline_;
    Throttle* throttle_;
    bool body_ = false;
    std::int64_t bodyLength_ = 0;   // -1: chunked
    std::int64_t bodyRead_ = 0;
    bool broken_ = false;
};

} // namespace

SiteServer::SiteServer(ConnectionLimits limits) : limits_(limits)
{
    if (limits_.throttle > 0)
        throttle_ = std::make_unique<Throttle>(limits_.throttle);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    waiter_ = std::thread([this] { waitLoop(); });
}

SiteServer::~SiteServer()
{
    closeConnections();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void SiteServer::closeConnections()
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !waiter_.joinable())
            return;
        stopping_ = true;
        // A request being served ends at its next read or write.
        for (int fd : serving_)
            ::shutdown(fd, SHUT_RDWR);
        for (auto& w : ready_)
            closeSocket(w.fd);
        ready_.clear();
    }
    wake();
    readyCv_.notify_all();
    if (waiter_.joinable())
        waiter_.join();
    for (auto& t : workers_)
        if (t.joinable())
            t.join();
}

void SiteServer::widenBacklog()
{
    int sock = svr_sock_;
    if (sock >= 0)
        ::listen(sock, SOMAXCONN);
}

bool SiteServer::process_and_close_socket(int sock)
{
    if (limits_.throttle > 0) {
        // A small receive buffer makes the sender feel the pace at once.
        int size = 64 * 1024;
        ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    toWaiter(Waiting{sock, {}, Clock::now() + limits_.head, 0});
    return true;
}

void SiteServer::wake()
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(wakeFd_, &one, sizeof one);
}

void SiteServer::toWaiter(Waiting w)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            closeSocket(w.fd);
            return;
        }
        incoming_.push_back(std::move(w));
    }
    wake();
}

void SiteServer::toWorker(Waiting w)
{
    std::lock_guard lock(mutex_);
    if (stopping_) {
        closeSocket(w.fd);
        return;
    }
    ready_.push_back(std::move(w));
    if (ready_.size() > idleWorkers_ && workers_.size() < limits_.workers)
        workers_.emplace_back([this] { workLoop(); });
    else
        readyCv_.notify_one();
}

void SiteServer::waitLoop()
{
    std::vector<Waiting> conns;   // oldest first
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                for (auto& w : conns)
                    closeSocket(w.fd);
                for (auto& w : incoming_)
                    closeSocket(w.fd);
                incoming_.clear();
                return;
            }
            for (auto& w : incoming_)
                conns.push_back(std::move(w));
            incoming_.clear();
        }
        // Too many connections waiting: the oldest have had their chance.
        if (conns.size() > limits_.maxWaiting) {
            std::size_t excess = conns.size() - limits_.maxWaiting;
            for (std::size_t i = 0; i < excess; ++i)
                closeSocket(conns[i].fd);
            conns.erase(conns.begin(), conns.begin() + static_cast<long>(excess));
        }

        auto now = Clock::now();
        int timeout = 1000;
        fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
        for (const auto& w : conns) {
            fds.push_back(pollfd{w.fd, POLLIN, 0});
            timeout = std::min(timeout, millisUntil(w.deadline, now));
        }
        // Bytes left over from the previous request may hold a whole head.
        for (const auto& w : conns)
            if (headComplete(w.buffered))
                timeout = 0;
        int r = ::poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fds[0].revents & POLLIN) {
            std::uint64_t n;
            [[maybe_unused]] auto got = ::read(wakeFd_, &n, sizeof n);
        }

        now = Clock::now();
        std::vector<Waiting> still;
        still.reserve(conns.size());
        for (std::size_t i = 0; i < conns.size(); ++i) {
            Waiting& w = conns[i];
            bool gone = false;
            if (r > 0 && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[16384];
                ssize_t n = ::recv(w.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0)
                    w.buffered.append(buf, static_cast<std::size_t>(n));
                else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    gone = true;
            }
            if (!gone && headComplete(w.buffered)) {
                toWorker(std::move(w));
                continue;
            }
            if (gone || w.buffered.size() > maxHeadBytes || now >= w.deadline) {
                closeSocket(w.fd);
                continue;
            }
            still.push_back(std::move(w));
        }
        conns.swap(still);
    }
}

void SiteServer::workLoop()
{
    for (;;) {
        Waiting w;
        {
            std::unique_lock lock(mutex_);
            ++idleWorkers_;
            readyCv_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
            --idleWorkers_;
            if (stopping_)
                return;
            w = std::move(ready_.front());
            ready_.pop_front();
            serving_.insert(w.fd);
        }
        serve(std::move(w));
    }
}

void SiteServer::serve(Waiting w)
{
    DeadlineStream stream(w.fd, std::move(w.buffered), w.deadline, throttle_.get());
    bool last = ++w.served >= limits_.requestsPerConnection;
    bool closed = false;
    bool ok = process_request(stream, last, closed,
                              [&](httplib::Request& req) { stream.startBody(req, limits_); });
    {
        std::lock_guard lock(mutex_);
        serving_.erase(w.fd);
    }
    if (!ok || closed || last || !stream.reusable()) {
        closeSocket(w.fd);
        return;
    }
    w.buffered = stream.leftover();
    w.deadline = Clock::now() + limits_.head;
    toWaiter(std::move(w));
}

} // namespace zelvo::site
