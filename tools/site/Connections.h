// The site's HTTP server with its own connection handling. One thread
// gathers every request head; only a request whose head has arrived whole
// takes a worker. So slow or idle connections hold no worker, a head that
// does not arrive within its deadline is dropped, and so is a body that
// does not arrive within its own (generous, size-proportional) deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
    std::int64_t throttle = 0;       // bytes per second for bodies, 0: none
    std::size_t maxWaiting = 512;    // connections waiting for a head; the oldest go first
    std::size_t workers = 32;
    int requestsPerConnection = 100;
};

class SiteServer : public httplib::Server {
public:
    explicit SiteServer(ConnectionLimits limits);
    ~SiteServer() override;

    // Ends every connection and joins the threads; call once listening ended.
    void closeConnections();

    // After binding: lets a burst of connections queue up instead of
    // having their handshakes dropped (the library's queue holds five).
    void widenBacklog();

    // A connection between requests.
    struct Waiting {
        int fd = -1;
        std::string buffered;   // bytes read past the previous request
        std::chrono::steady_clock::time_point deadline;
        int served = 0;
    };

private:
    bool process_and_close_socket(int sock) override;
    void waitLoop();
    void workLoop();
    void serve(Waiting w);
    void toWaiter(Waiting w);
    void toWorker(Waiting w);
    void wake();

    ConnectionLimits limits_;
    std::unique_ptr<Throttle> throttle_;
    int wakeFd_ = -1;

    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<Waiting> incoming_;        // for the waiting thread
    std::deque<Waiting> ready_;            // for the workers
    std::condition_variable readyCv_;
    std::size_t idleWorkers_ = 0;
    std::vector<std::thread> workers_;
    std::set<int> serving_;                // sockets a worker is on
    std::thread waiter_;
};

} // namespace zelvo::site
