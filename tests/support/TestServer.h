// An in-process HTTP server on 127.0.0.1 for tests: it answers with scripted
// replies and records every request it sees.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace zelvo::test {

struct Recorded {
    std::string method;
    std::string path;                                // without the query
    std::string target;                              // path and query as sent
    std::multimap<std::string, std::string> headers; // names lower-cased
    std::string body;

    std::string header(const std::string& name) const; // "" when absent
    bool has(const std::string& name) const;
};

struct Reply {
    int status = 200;
    std::string body = "{}";
    std::string contentType = "application/json"; // "" sends no Content-Type
    std::vector<std::pair<std::string, std::string>> headers{};
    std::chrono::milliseconds delay{0}; // wait before answering
    bool drop = false;                  // close the connection mid-answer

    static Reply json(int status, std::string body) { return {status, std::move(body)}; }
    static Reply text(int status, std::string body, std::string type = "text/html")
    {
        return {status, std::move(body), std::move(type)};
    }
};

class TestServer {
public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

    using Handler = std::function<Reply(const Recorded&)>;
    // The standing answer for `method path` (path without query).
    void on(const std::string& method, const std::string& path, Reply reply);
    void on(const std::string& method, const std::string& path, Handler handler);
    // One-shot answers, used in order before the standing one.
    void queue(const std::string& method, const std::string& path, Reply reply);

    std::vector<Recorded> requests() const;
    std::vector<Recorded> requests(const std::string& method, const std::string& path) const;
    Recorded last() const;

private:
    Reply answer(const Recorded& request);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Recorded> seen_;
    std::map<std::string, Handler> standing_;
    std::map<std::string, std::vector<Reply>> queued_;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort();

} // namespace zelvo::test
