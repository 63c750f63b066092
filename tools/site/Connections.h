// The site's HTTP server with its own connection handling. One thread
// gathers every request head, and with it a small body unless the site may
// refuse the request from its head alone; only then does the request take a
// worker. So slow or idle connections hold no worker, a head that does not
// arrive within its deadline is dropped, and a body that stalls or crawls
// (below a rate floor after its first seconds) is cut off with 408.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "Throttle.h"

namespace zelvo::site {

struct ConnectionLimits {
    std::chrono::seconds head{20};
    // A body gets `body` plus one second per `bodyBytesPerSecond` it
    // announces; time spent in the throttle does not count.
    std::chrono::seconds body{60};
    std::int64_t bodyBytesPerSecond = 16 * 1024;
    // After its first `bodyGrace` a body must have come at `bodyRateFloor`
    // on average, and no body may fall quiet for `bodyQuiet`. Far below any
    // real uplink; throttle time does not count.
    std::chrono::seconds bodyGrace{5};
    std::int64_t bodyRateFloor = 4 * 1024;
    std::chrono::seconds bodyQuiet{60};
    // Bodies up to this size arrive whole before a worker takes them.
    std::size_t smallBody = 64 * 1024;
    std::int64_t throttle = 0;    // bytes per second for bodies, 0: none
    std::size_t maxWaiting = 512; // connections waiting for a head; the oldest go first
    std::size_t workers = 32;
    int requestsPerConnection = 100;
};

// A request as its head names it, for deciding before any body is read.
struct RequestHead {
    std::string method;
    std::string path; // without the query
};

// Scripted faults only: the body of the request this thread serves stops
// being read after `afterBytes` bytes for `pause`, as if the network were
// cut. The pause counts as the sender's silence: past the body's limits the
// request is answered 408.
void stallCurrentBody(std::int64_t afterBytes, std::chrono::milliseconds pause);

class SiteServer : public httplib::Server {
public:
    explicit SiteServer(ConnectionLimits limits);
    ~SiteServer() override;

    // Ends every connection and joins the threads; call once listening ended.
    void closeConnections();

    // After binding: lets a burst of connections queue up instead of
    // having their handshakes dropped (the library's queue holds five).
    void widenBacklog();

    // Requests that the site checks from their head (sign-in) go to a worker
    // as soon as their head is in, so that a refusal reads no body. Set
    // before listening.
    void checkFromHead(std::function<bool(const RequestHead&)> fn) { checkFromHead_ = std::move(fn); }

    // A connection between requests.
    struct Waiting {
        int fd = -1;
        std::string buffered; // bytes read past the previous request
        std::chrono::steady_clock::time_point deadline;
        int served = 0;
        std::size_t need = 0; // bytes of head and small body, once the head is in
        std::chrono::steady_clock::time_point bodyDue = std::chrono::steady_clock::time_point::max();
        bool closing = false; // answered; what still comes is read and dropped
    };

private:
    bool process_and_close_socket(int sock) override;
    void waitLoop();
    void workLoop();
    void serve(Waiting w);
    bool readyToServe(Waiting& w, std::chrono::steady_clock::time_point now);
    void closeGently(Waiting w);
    void toWaiter(Waiting w);
    void toWorker(Waiting w);
    void wake();

    ConnectionLimits limits_;
    std::function<bool(const RequestHead&)> checkFromHead_;
    std::unique_ptr<Throttle> throttle_;
    int wakeFd_ = -1;

    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<Waiting> incoming_; // for the waiting thread
    std::deque<Waiting> ready_;     // for the workers
    std::condition_variable readyCv_;
    std::size_t idleWorkers_ = 0;
    std::vector<std::thread> workers_;
    std::set<int> serving_; // sockets a worker is on
    std::thread waiter_;
};

} // namespace zelvo::site
