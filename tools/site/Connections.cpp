/*
 * Keeps slow and idle connections away from the worker threads. One waiter thread polls the
 * waiting sockets and gathers each request's head, and often a small body, in a buffer; once
 * enough is in, a worker runs the request through the HTTP library over a DeadlineStream. The
 * connection then returns to the waiter, either for its next request or to be closed after a short
 * linger. A socket has one owner at a time, and the hand-overs through incoming_, ready_ and
 * serving_ happen under mutex_, together with the check of stopping_.
 */
#include "Connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace zelvo::site {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t maxHeadBytes = 64 * 1024;
constexpr std::chrono::seconds ioTimeout{60};
// A connection closed after an answer is read from a little longer, so that
// a peer still sending gets the answer rather than a reset.
constexpr std::chrono::seconds lingerTime{2};

void closeSocket(int fd)
{
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

bool headComplete(const std::string& s)
{
    return s.find("\r\n\r\n") != std::string::npos || s.find("\n\n") != std::string::npos;
}

// Clamped because poll takes a negative timeout as "wait for ever", and because a far deadline
// such as time_point::max() would not fit an int.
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
    // On failure `ip` and `port` keep what the caller put in them.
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

// Where a request's head ends, and what it says about its body.
struct ParsedHead {
    std::size_t end = 0; // bytes of the head, blank line included
    RequestHead request;
    std::int64_t length = -1; // the body's announced length; -1: unknown or chunked
};

bool sameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

ParsedHead parseHead(const std::string& s)
{
    ParsedHead h;
    std::size_t crlf = s.find("\r\n\r\n"), lf = s.find("\n\n");
    // The earlier blank line wins, and the head includes it: "GET / HTTP/1.1" with CRLF ends is 14
    // + 4 = 18 bytes. Plain LF line ends are accepted too.
    h.end = std::min(crlf == std::string::npos ? std::string::npos : crlf + 4,
                     lf == std::string::npos ? std::string::npos : lf + 2);
    std::string_view head(s.data(), std::min(h.end, s.size()));
    bool first = true;
    bool chunked = false;
    std::int64_t length = 0;
    while (!head.empty()) {
        std::size_t eol = head.find('\n');
        std::string_view line = head.substr(0, eol);
        head.remove_prefix(eol == std::string_view::npos ? head.size() : eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (first) {
            first = false;
            std::size_t sp = line.find(' ');
            h.request.method = std::string(line.substr(0, sp));
            // "GET /a?x=1 HTTP/1.1" gives the method "GET" and the path "/a". Percent signs are
            // not decoded, and a line without a space leaves the path empty.
            std::string_view target = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
            target = target.substr(0, target.find(' '));
            h.request.path = std::string(target.substr(0, target.find('?')));
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (sameLetters(name, "transfer-encoding")) {
            chunked = true;
        } else if (sameLetters(name, "content-length")) {
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (ec != std::errc() || end != value.data() + value.size() || length < 0)
                chunked = true; // unreadable: the library refuses it, nothing to gather
        }
    }
    // Transfer-Encoding outweighs a Content-Length in whatever order they come. With neither
    // header the length is 0, not -1.
    h.length = chunked ? -1 : length;
    return h;
}

// One request's reading and writing, with the deadline of the part of the
// request being read.
class DeadlineStream : public httplib::Stream {
public:
    // Borrows the descriptor and never closes it. `throttle` may be null, and `deadline` is the
    // head's until startBody replaces it.
    DeadlineStream(int fd, std::string buffered, Clock::time_point deadline, Throttle* throttle,
                   const ConnectionLimits& limits, Clock::time_point bodyDue)
        : fd_(fd),
          buf_(std::move(buffered)),
          deadline_(deadline),
          throttle_(throttle),
          limits_(limits),
          bodyDue_(bodyDue)
    {
    }

    // Called once the head is read: the body's own deadline starts.
    void startBody(const httplib::Request& req)
    {
        std::int64_t length = 0;
        try {
            if (req.has_header("Content-Length"))
                length = std::stoll(req.get_header_value("Content-Length"));
        } catch (const std::exception&) {
        }
        bodyLength_ = length;
        if (req.get_header_value("Transfer-Encoding") == "chunked") {
            // A chunked body does not tell its size, so its time is reckoned as if it were 1 GiB.
            length = std::int64_t{1} << 30;
            bodyLength_ = -1;
        }
        // With a limit of 60 s and 16384 bytes a second, a body of 1 MiB gets 60 + 64 = 124 s.
        auto seconds = limits_.body.count() + std::max<std::int64_t>(length, 0) / limits_.bodyBytesPerSecond;
        auto now = Clock::now();
        // A small body had its time while it was gathered.
        deadline_ = std::min(now + std::chrono::seconds(seconds), bodyDue_);
        body_ = true;
        // Body bytes that came along with the head pay their way too.
        if (throttle_ && off_ < buf_.size() && length > 0)
            deadline_ += throttle_->take(std::min<std::size_t>(buf_.size() - off_, static_cast<std::size_t>(length)));
    }

    void stallAfter(std::int64_t bytes, std::chrono::milliseconds pause)
    {
        // Counts from what the handler has already read: 100 more after 40 puts the stall at byte
        // 140. read() stops exactly there.
        stallAt_ = bodyRead_ + std::max<std::int64_t>(bytes, 0);
        stallFor_ = pause;
    }

    std::string leftover() const { return buf_.substr(off_); }

    // Whether the next request can follow on this connection: not when
    // reading or writing failed, nor when the body was left unread.
    bool reusable() const
    {
        if (broken_)
            return false;
        // Unread body bytes would otherwise be taken for the next request. A chunked body has no
        // length to compare with, so there only broken_ decides.
        return !body_ || bodyLength_ < 0 || bodyRead_ >= bodyLength_;
    }

    // Buffered bytes must be looked at first, since poll knows nothing of them.
    bool is_readable() const override { return off_ < buf_.size() || waitFor(POLLIN, readDeadline()); }
    bool is_writable() const override { return waitFor(POLLOUT, Clock::now() + ioTimeout); }

    ssize_t read(char* ptr, size_t size) override
    {
        // The rate and quiet clocks start when the body is first asked for:
        // whatever the site did before (a scripted delay) is not the sender's.
        if (body_ && !bodyAsked_) {
            bodyAsked_ = true;
            bodyStart_ = lastByte_ = Clock::now();
        }
        if (body_ && stallAt_ >= 0 && bodyRead_ >= stallAt_) {
            // Cleared before the pause, so that it happens once. The pause moves none of the
            // clocks, so a long one can run into the quiet limit just as a real cut would.
            stallAt_ = -1;
            if (!pause(stallFor_) || Clock::now() >= readDeadline()) {
                broken_ = true;
                return -1;
            }
        }
        // The socket is read only when the buffer is used up, so `off_` can start again at 0.
        if (off_ >= buf_.size()) {
            if (!waitFor(POLLIN, readDeadline())) {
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
            if (body_)
                lastByte_ = Clock::now();
            // Waiting in the throttle is the site's own doing.
            if (throttle_ && body_)
                waited(throttle_->take(static_cast<std::size_t>(n)));
        }
        // Cut short at the stall point, so that the next call finds it reached and pauses.
        std::size_t n = std::min(size, buf_.size() - off_);
        if (body_ && stallAt_ >= 0)
            n = std::min(n, static_cast<std::size_t>(stallAt_ - bodyRead_));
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
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE,
            // which would end the process. Fewer bytes than asked may go out; the count is
            // returned.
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
            // Hang-up and error count as ready, so that the recv or send that follows reports
            // them. A poll that timed out gives false.
            return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
        }
    }

    // The time by which the next bytes must come: the deadline, a quiet
    // spell's end, and for a body the moment it would fall below the floor.
    Clock::time_point readDeadline() const
    {
        if (!body_)
            return deadline_;
        if (!bodyAsked_)
            return std::min(deadline_, Clock::now() + limits_.bodyGrace);
        auto atFloor = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(bodyRead_) / static_cast<double>(limits_.bodyRateFloor)));
        // With a floor of 1000 bytes a second and a grace of 10 s, 5000 bytes read allow until 10
        // s after the start, and 30000 bytes until 30 s. Time spent in the throttle is added on
        // top.
        auto byFloor = bodyStart_ + throttled_ + std::max<Clock::duration>(limits_.bodyGrace, atFloor);
        return std::min({deadline_, lastByte_ + limits_.bodyQuiet, byFloor});
    }

    // Shifts the deadline, the floor and the quiet clock together; leaving one out would charge
    // the sender for the site's own wait.
    void waited(Clock::duration d)
    {
        deadline_ += d;
        throttled_ += d;
        lastByte_ = Clock::now();
    }

    // Sits still as if the network were cut; false when the connection ends
    // meanwhile (the site stopping, the peer gone).
    bool pause(std::chrono::milliseconds length) const
    {
        auto end = Clock::now() + length;
        for (auto now = Clock::now(); now < end; now = Clock::now()) {
            // With no events asked for, arriving data does not end the pause, while hang-ups and
            // errors are still reported.
            pollfd p{fd_, 0, 0};
            int r = ::poll(&p, 1, millisUntil(end, now));
            if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                return false;
        }
        return true;
    }

    int fd_;
    std::string buf_;
    std::size_t off_ = 0;
    Clock::time_point deadline_;
    Throttle* throttle_;
    const ConnectionLimits& limits_;
    Clock::time_point bodyDue_;
    bool body_ = false;
    std::int64_t bodyLength_ = 0; // -1: chunked
    std::int64_t bodyRead_ = 0;
    bool bodyAsked_ = false;
    Clock::time_point bodyStart_{};
    Clock::time_point lastByte_{};
    Clock::duration throttled_{};
    std::int64_t stallAt_ = -1;
    std::chrono::milliseconds stallFor_{0};
    bool broken_ = false;
};

// Set by serve() around one request, so stallCurrentBody affects the request of the calling thread
// and does nothing elsewhere.
thread_local DeadlineStream* servedStream = nullptr;

} // namespace

void stallCurrentBody(std::int64_t afterBytes, std::chrono::milliseconds pause)
{
    if (servedStream)
        servedStream->stallAfter(afterBytes, pause);
}

SiteServer::SiteServer(ConnectionLimits limits) : limits_(limits)
{
    if (limits_.throttle > 0)
        throttle_ = std::make_unique<Throttle>(limits_.throttle);
    // Made before the waiter starts, because its loop polls this descriptor from the first round.
    // Workers are not started here but on demand in toWorker.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    waiter_ = std::thread([this] { waitLoop(); });
}

SiteServer::~SiteServer()
{
    // The threads must be gone before the descriptor they poll and write to is closed.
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
        // Sockets being served are shut down but not closed, as a worker still uses the
        // descriptor. It hands the socket to toWaiter afterwards, which closes it because
        // stopping_ is set.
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
    // The waiter goes first: it alone calls toWorker, which adds threads, so workers_ no longer
    // changes while it is walked below.
    if (waiter_.joinable())
        waiter_.join();
    for (auto& t : workers_)
        if (t.joinable())
            t.join();
}

void SiteServer::widenBacklog()
{
    // Calling listen again on a listening socket changes its backlog, so this has to come after
    // the server was bound.
    int sock = svr_sock_;
    if (sock >= 0)
        ::listen(sock, SOMAXCONN);
}

// Takes the accepted socket over from the library and returns at once. Nothing is served or closed
// here; the time for the head starts now.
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
        // Once stopping, the waiter may already have emptied its lists and gone, so nobody else
        // would close this socket.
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
    // A woken worker counts as idle until it has taken its item, so the queue's length is
    // compared: with 2 idle and 3 queued, one more thread starts. It needs no signal, since it
    // checks the queue before it waits. At the worker limit the item stays queued until someone is
    // free.
    if (ready_.size() > idleWorkers_ && workers_.size() < limits_.workers)
        workers_.emplace_back([this] { workLoop(); });
    else
        readyCv_.notify_one();
}

void SiteServer::waitLoop()
{
    std::vector<Waiting> conns; // oldest first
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
        // The wake descriptor takes slot 0, so connection i is found at fds[i + 1].
        fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
        for (const auto& w : conns) {
            fds.push_back(pollfd{w.fd, POLLIN, 0});
            timeout = std::min(timeout, millisUntil(w.deadline, now));
        }
        // Bytes left over from the previous request may hold a whole request.
        for (const auto& w : conns)
            if (!w.closing && headComplete(w.buffered) && (w.need == 0 || w.buffered.size() >= w.need))
                timeout = 0;
        int r = ::poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fds[0].revents & POLLIN) {
            std::uint64_t n;
            // Resets the counter; otherwise poll would return at once in every later round.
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
                // One piece per round, so a fast sender cannot hold up the others; poll reports
                // the rest next time. For a closing connection the bytes are read and dropped.
                ssize_t n = ::recv(w.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0 && !w.closing)
                    w.buffered.append(buf, static_cast<std::size_t>(n));
                else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    gone = true;
            }
            bool headIn = !gone && !w.closing && headComplete(w.buffered);
            if (headIn && readyToServe(w, now)) {
                toWorker(std::move(w));
                continue;
            }
            // The size limit holds only while the head is incomplete, since afterwards the buffer
            // may hold body bytes too. Readiness was tested first, so a request whose body ran out
            // of time reaches a worker instead of being cut off here.
            if (gone || now >= w.deadline || (!headIn && w.buffered.size() > maxHeadBytes)) {
                closeSocket(w.fd);
                continue;
            }
            still.push_back(std::move(w));
        }
        conns.swap(still);
    }
}

bool SiteServer::readyToServe(Waiting& w, Clock::time_point now)
{
    // Zero means the head has not been parsed yet, so this work is done once per request.
    if (w.need == 0) {
        ParsedHead head = parseHead(w.buffered);
        w.need = head.end;
        // A small body comes along before a worker is taken, unless the
        // request may be refused from its head: then it is not read at all.
        bool small = head.length > 0 && static_cast<std::size_t>(head.length) <= limits_.smallBody;
        if (small && w.buffered.size() < head.end + static_cast<std::size_t>(head.length) &&
            !(checkFromHead_ && checkFromHead_(head.request))) {
            // A head of 200 bytes and a body of 1000 make 1200 bytes to wait for. From here the
            // body's deadline replaces the head's.
            w.need += static_cast<std::size_t>(head.length);
            w.bodyDue = now + limits_.body + std::chrono::seconds(head.length / limits_.bodyBytesPerSecond);
            w.deadline = w.bodyDue;
        }
    }
    // A body that did not come in time is answered by a worker, at once.
    return w.buffered.size() >= w.need || now >= w.bodyDue;
}

// Ends the sending side so that the peer sees the answer finish, then leaves the remaining wait to
// the waiter, so no worker is held.
void SiteServer::closeGently(Waiting w)
{
    ::shutdown(w.fd, SHUT_WR);
    w.closing = true;
    w.buffered.clear();
    w.deadline = Clock::now() + lingerTime;
    toWaiter(std::move(w));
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
            // Done under the same lock as the pop, so closeConnections finds the socket in one
            // list or the other.
            serving_.insert(w.fd);
        }
        serve(std::move(w));
    }
}

void SiteServer::serve(Waiting w)
{
    DeadlineStream stream(w.fd, std::move(w.buffered), w.deadline, throttle_.get(), limits_, w.bodyDue);
    bool last = ++w.served >= limits_.requestsPerConnection;
    bool closed = false;
    servedStream = &stream;
    bool ok = process_request(stream, last, closed, [&](httplib::Request& req) { stream.startBody(req); });
    servedStream = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Must come before the hand-over: later the descriptor may be closed and its number
        // reused, and a shutdown would hit another connection.
        serving_.erase(w.fd);
    }
    if (!ok || closed || last || !stream.reusable()) {
        closeGently(std::move(w));
        return;
    }
    // Bytes received beyond this request are the start of the next one and go along. `need`
    // returns to 0 so that the next head is parsed, while `served` keeps counting towards the
    // limit.
    w.buffered = stream.leftover();
    w.deadline = Clock::now() + limits_.head;
    w.need = 0;
    w.bodyDue = Clock::time_point::max();
    toWaiter(std::move(w));
}

} // namespace zelvo::site
