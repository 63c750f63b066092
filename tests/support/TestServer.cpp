/*
 * Runs an HTTP server on its own thread and answers from tables the test fills in while it runs.
 * One handler serves GET, POST, PUT and DELETE: it records the request, asks `answer` for a reply,
 * waits out the delay and writes the response. The records and both tables are shared between the
 * test and the server's threads, so one mutex guards them.
 */
#include "TestServer.h"

#include <algorithm>
#include <cctype>

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelvo::test {

namespace {

std::string lower(std::string s)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string key(const std::string& method, const std::string& path)
{
    return method + " " + path;
}

} // namespace

std::string Recorded::header(const std::string& name) const
{
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

bool Recorded::has(const std::string& name) const
{
    // Tells an absent header from an empty one, which `header` returns alike.
    return headers.count(lower(name)) > 0;
}

TestServer::TestServer() : server_(std::make_unique<httplib::Server>())
{
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        Recorded r;
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        for (const auto& [name, value] : req.headers)
            r.headers.emplace(lower(name), value);
        r.body = req.body;
        {
            // The lock ends with this block because `answer` takes the same non-recursive mutex.
            // Recording comes first, so a handler already finds its own request in `requests()`.
            std::lock_guard lock(mutex_);
            seen_.push_back(r);
        }
        Reply reply = answer(r);
        // Sleeps in slices so that the server can shut down mid-delay.
        for (auto left = reply.delay; left.count() > 0 && !stopping_; left -= std::chrono::milliseconds(10))
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name, value);
        if (reply.drop) {
            // Promise a body, then give up: the client sees the connection end.
            res.set_content_provider(reply.body.size() + 1000, "application/json",
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
        } else if (!reply.contentType.empty()) {
            res.set_content(reply.body, reply.contentType.c_str());
        } else {
            // Set directly, because set_content would also write a Content-Type header.
            res.body = reply.body;
        }
    };
    // Catch-all routes: they see the request body, unlike a pre-routing hook.
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    server_->Put(".*", handle);
    server_->Delete(".*", handle);
    // Binding before the thread starts means the port is known, and `base()` usable, once the
    // constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer()
{
    // Set before the join, so that an answer in a long delay gives up within about 10 ms instead
    // of holding up the shutdown.
    stopping_ = true;
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void TestServer::on(const std::string& method, const std::string& path, Reply reply)
{
    on(method, path, [reply](const Recorded&) { return reply; });
}

void TestServer::on(const std::string& method, const std::string& path, Handler handler)
{
    std::lock_guard lock(mutex_);
    standing_[key(method, path)] = std::move(handler);
}

void TestServer::queue(const std::string& method, const std::string& path, Reply reply)
{
    std::lock_guard lock(mutex_);
    queued_[key(method, path)].push_back(std::move(reply));
}

Reply TestServer::answer(const Recorded& request)
{
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Queued replies win over the standing one: with 500 queued and 200 standing, the first
        // request gets 500 and the next 200.
        auto& q = queued_[key(request.method, request.path)];
        if (!q.empty()) {
            Reply r = q.front();
            q.erase(q.begin());
            return r;
        }
        auto it = standing_.find(key(request.method, request.path));
        if (it == standing_.end())
            return Reply::json(404, R"({"error":"没有这个地址"})");
        // Copied out so that it runs without the lock: a handler may then call `requests()` or
        // `on()` on this server without deadlock. Calls can overlap, so a handler must guard its
        // own state.
        handler = it->second;
    }
    return handler(request);
}

std::vector<Recorded> TestServer::requests() const
{
    std::lock_guard lock(mutex_);
    return seen_;
}

std::vector<Recorded> TestServer::requests(const std::string& method, const std::string& path) const
{
    std::lock_guard lock(mutex_);
    std::vector<Recorded> out;
    for (const auto& r : seen_)
        if (r.method == method && r.path == path)
            out.push_back(r);
    return out;
}

Recorded TestServer::last() const
{
    std::lock_guard lock(mutex_);
    return seen_.empty() ? Recorded{} : seen_.back();
}

int closedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    ::close(fd); // bound but never listened: connections are refused
    return port;
}

} // namespace zelvo::test
