#include "Site.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>

#include "Accounts.h"
#include "Connections.h"
#include "Crypto.h"
#include "Faults.h"
#include "Pages.h"
#include "PartFiles.h"
#include "Projects.h"
#include "Releases.h"
#include "Routes.h"
#include "Store.h"
#include "Uploads.h"

namespace zelvo::site {

namespace {

void addTestRoutes(Routes& routes, Faults& faults, Store& store)
{
    routes.page("POST", "/__test/faults", [&faults](const httplib::Request&, httplib::Response& res, Body& body) {
        try {
            faults.add(jsonObject(body));
        } catch (const std::exception& e) {
            throw Fail{400, e.what()};
        }
        sendJson(res, 200, Json::object());
    });
    routes.page("DELETE", "/__test/faults", [&faults](const httplib::Request&, httplib::Response& res, Body&) {
        faults.clear();
        sendJson(res, 200, Json::object());
    });
    routes.page("GET", "/__test/requests", [&faults](const httplib::Request&, httplib::Response& res, Body&) {
        sendJson(res, 200, Json(faults.requests()));
    });
    // Takes any body the way a part is taken (to disk, with its digest) and
    // throws it away: the baseline that benchmarks compare uploads with.
    routes.page("PUT", "/__test/sink", [&store](const httplib::Request&, httplib::Response& res, Body& body) {
        auto file = store.tmpDir() / ("sink-" + randomHex(8));
        std::string digest = receiveFile(body, store.tmpDir(), file, std::numeric_limits<std::int64_t>::max());
        std::error_code ec;
        std::filesystem::remove(file, ec);
        sendJson(res, 200, Json{{"etag", digest}});
    });
}

void setErrorAnswers(httplib::Server& server)
{
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty() || res.content_length_ > 0)
                return httplib::Server::HandlerResponse::Unhandled;
            if (req.path.rfind(apiRoot, 0) == 0 || req.path.rfind("/zelvo-app/", 0) == 0) {
                sendError(res, res.status, res.status == 404 ? "没有这个接口" : "请求没有办成");
            } else {
                res.set_content(res.status == 404 ? "没有这个页面" : "请求没有办成", "text/plain; charset=utf-8");
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        sendError(res, 500, "服务器出错了，请稍后再试");
    });
}

} // namespace

int runSite(const Args& args)
{
    initCrypto();
    Store store(args.data);
    seedUsers(store, args.users);

    // Signals are taken by one waiting thread, never by a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    ConnectionLimits limits;
    limits.head = std::chrono::seconds(args.headTimeout);
    limits.body = std::chrono::seconds(args.bodyTimeout);
    limits.throttle = args.throttle;
    SiteServer server(limits);
    Faults faults;
    Trash trash(store.tmpDir() / "trash");
    OpenUploads open{{}, {}, trash};
    Routes routes(server, args.testFaults ? &faults : nullptr, [&store](const httplib::Request& req) {
        std::lock_guard lock(store.mutex);
        requireCreator(store.state, req);
    });
    addAccountRoutes(routes, store);
    addProjectRoutes(routes, store);
    addUploadRoutes(routes, store, open, args.partSize);
    addPageRoutes(routes, store);
    if (args.releases)
        addReleaseRoutes(routes, *args.releases);
    if (args.testFaults)
        addTestRoutes(routes, faults, store);
    routes.finish();
    server.checkFromHead([&routes](const RequestHead& head) { return routes.needsCreator(head.method, head.path); });
    setErrorAnswers(server);
    // Parts stream to disk; everything else is small. The benchmark sink
    // (test mode only) takes bodies of any size.
    if (!args.testFaults)
        server.set_payload_max_length(static_cast<std::size_t>(std::max<std::int64_t>(args.partSize, 32 << 20)) +
                                      65536);
    server.set_read_timeout(60);
    server.set_write_timeout(60);

    // One listener per port: the library's default (SO_REUSEPORT) would let
    // a second site share the port and take half of the connections.
    server.set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    errno = 0;
    int port = args.port == 0 ? server.bind_to_any_port("127.0.0.1")
                              : (server.bind_to_port("127.0.0.1", args.port) ? args.port : -1);
    if (port <= 0) {
        int err = errno;
        if (err == EADDRINUSE)
            std::cerr << "zelvo-site: port " << args.port << " on 127.0.0.1 is already in use (another zelvo-site?); "
                      << "stop that program or choose another --port\n";
        else
            std::cerr << "zelvo-site: cannot listen on 127.0.0.1:" << args.port
                      << (err ? std::string(": ") + std::strerror(err) : std::string()) << "\n";
        return 1;
    }
    server.widenBacklog();

    // Unfinished uploads are looked at now and then, a few times per age.
    std::mutex sweepMutex;
    std::condition_variable sweepCv;
    bool sweepEnd = false;
    std::thread sweeper([&] {
        auto every = std::chrono::seconds(std::clamp<std::int64_t>(args.dropUnfinishedAfter / 4, 1, 3600));
        std::unique_lock lock(sweepMutex);
        do {
            lock.unlock();
            try {
                dropStaleUploads(store, open, args.dropUnfinishedAfter);
            } catch (const std::exception& e) {
                std::cerr << "zelvo-site: dropping old uploads: " << e.what() << "\n";
            }
            lock.lock();
        } while (!sweepCv.wait_for(lock, every, [&] { return sweepEnd; }));
    });

    std::atomic<bool> ended{false};
    std::thread stopper([&server, &ended, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        // The server ignores stop() until it is listening, and a signal can
        // come right after the ready line: keep asking until it has ended.
        while (!ended) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::printf("zelvo-site listening on http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    bool ok = server.listen_after_bind();
    ended = true;
    server.closeConnections();
    {
        std::lock_guard lock(sweepMutex);
        sweepEnd = true;
    }
    sweepCv.notify_all();
    sweeper.join();
    // Wake the waiting thread if the server ended by itself.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return ok ? 0 : 1;
}

} // namespace zelvo::site
