// What the client does with peers that are not the site: answers too large to
// keep, peers that do not speak HTTP, addresses of other protocols. Every
// failure reads in Chinese and stops reading at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ApiFixture.h"

using namespace zelvo;
using namespace zelvo::test;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

// A TCP peer on 127.0.0.1 for one connection: it reads the request head,
// writes `head`, then keeps writing `filler` until `streamBytes` are out or
// the client hangs up, and closes. With a `gap`, `filler` goes out once per
// gap: a trickle.
class RawPeer {
public:
    RawPeer(std::string head, std::string filler = {}, std::uint64_t streamBytes = 0,
            std::chrono::milliseconds gap = {})
        : head_(std::move(head)),
          filler_(std::move(filler)),
          streamBytes_(streamBytes),
          gap_(gap)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            throw std::runtime_error("no test socket");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~RawPeer()
    {
        done_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    // Filler bytes the client took before it hung up.
    std::uint64_t streamed() const { return streamed_; }
    bool connected() const { return connected_; }

private:
    void serve()
    {
        pollfd p{listener_, POLLIN, 0};
        while (!done_ && ::poll(&p, 1, 20) == 0) {
        }
        if (done_)
            return;
        int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        connected_ = true;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, std::size_t(n));
        }
        bool open = send(c, head_);
        std::string chunk;
        while (!filler_.empty() && chunk.size() < (gap_.count() ? 1 : 64 * 1024))
            chunk += filler_;
        while (open && !done_ && streamed_ < streamBytes_ && !chunk.empty()) {
            open = send(c, chunk);
            if (open)
                streamed_ += chunk.size();
            if (gap_.count())
                std::this_thread::sleep_for(gap_);
        }
        ::close(c);
    }

    static bool send(int socket, std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(std::size_t(n));
        }
        return true;
    }

    std::string head_, filler_;
    std::uint64_t streamBytes_;
    std::chrono::milliseconds gap_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> done_{false}, connected_{false};
    std::atomic<std::uint64_t> streamed_{0};
};

class HostilePeer : public ApiTest {};

const std::string jsonHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";

} // namespace

TEST_F(HostilePeer, RefusedInChineseWithoutReadingOn)
{
    constexpr const char* unreadable = "服务器返回的数据读不懂";
    struct Case {
        std::string name;
        RawPeer peer;
        std::string address; // "" is the peer's own address
        std::string message;
    };
    Case cases[] = {
        // A "whoami" against 300 MB of JSON, sent without a length and with one.
        {"endless answer", RawPeer(jsonHead + "\r\n[", "1,", 300 * MiB), "", unreadable},
        {"announced 300 MB", RawPeer(jsonHead + "Content-Length: 314572800\r\n\r\n[", "1,", 300 * MiB), "", unreadable},
        {"endless head", RawPeer(jsonHead, "X-Filler: 0123456789abcdef0123456789abcdef\r\n", 300 * MiB), "",
         unreadable},
        {"not HTTP", RawPeer("SSH-2.0-OpenSSH_9.2p1\r\n"), "", unreadable},
        {"garbage status line", RawPeer("HTTP/1.1 ok fine\r\n\r\n{}"), "", unreadable},
        {"hangs up", RawPeer(""), "", "网络连接中断了"},
        {"ftp address", RawPeer(""), "ftp://127.0.0.1:", "只能打开 http 或 https 网址"},
        {"file address", RawPeer(""), "file:///etc/passwd#", "只能打开 http 或 https 网址"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string base = c.address.empty()
                               ? c.peer.base()
                               : c.address + (c.address.back() == ':' ? std::to_string(c.peer.port()) : "");
        auto begin = std::chrono::steady_clock::now();
        try {
            (void)client(base).me();
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(describe(e), c.message);
        }
        // Stopped at the limit, not at the end of the stream.
        EXPECT_LT(c.peer.streamed(), 64 * MiB);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
        if (!c.address.empty()) {
            EXPECT_FALSE(c.peer.connected());
        }
    }
}

TEST_F(HostilePeer, AnswerUpToTheLimitIsRead)
{
    // Just under the limit still decodes: the limit is not set too tight.
    std::string user = R"({"user":{"id":"u1","email":"a@b.c","name":")";
    std::string tail = R"("}})";
    std::string name(kAnswerLimit - user.size() - tail.size(), 'x');
    server.on("GET", "/api/zelvo/account/me", Reply::json(200, user + name + tail));
    std::optional<Account> me = api.me();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->name.size(), name.size());
}

TEST(TransportText, EveryLibcurlFailureReadsInChinese)
{
    for (int code = 1; code < CURL_LAST; ++code) {
        std::string text = transportText(code);
        SCOPED_TRACE(code);
        // Every such text begins with a CJK character (three UTF-8 bytes, E4–E9).
        ASSERT_FALSE(text.empty());
        EXPECT_GE(static_cast<unsigned char>(text[0]), 0xE4);
        EXPECT_LE(static_cast<unsigned char>(text[0]), 0xE9);
    }
}

// A peer that answers a byte at a time keeps no small call for ever: it ends
// at the small-call time-out, named as a time-out.
TEST_F(HostilePeer, TrickleEndsAtTheSmallCallTimeOut)
{
    RawPeer peer(jsonHead + "\r\n{\"user\":", " ", 1200, 50ms); // a minute of blanks
    ZelvoAPI::Options o = client(peer.base()).options();
    o.smallCallTimeout = 1s;
    auto begin = std::chrono::steady_clock::now();
    try {
        (void)ZelvoAPI(peer.base(), o).me();
        ADD_FAILURE() << "no error";
    } catch (const TransportError& e) {
        EXPECT_STREQ(e.what(), "连接超时了");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
}

// A proxy that refuses, or cannot be found, is named as the proxy.
TEST_F(HostilePeer, ProxyFailureIsNamedAsTheProxys)
{
    struct Env {
        const char* name;
        std::optional<std::string> saved;
    } env[] = {{"https_proxy", {}}, {"HTTPS_PROXY", {}}, {"no_proxy", {}},
               {"NO_PROXY", {}},    {"all_proxy", {}},   {"ALL_PROXY", {}}};
    for (Env& e : env) {
        if (const char* v = std::getenv(e.name))
            e.saved = v;
        ::unsetenv(e.name);
    }
    RawPeer refusing("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    struct Case {
        std::string proxy;
        std::string says;
    } cases[] = {
        {refusing.base(), "代理服务器拒绝了连接（代理返回 403）"},
        {"http://proxy.invalid:3128", "找不到代理服务器"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proxy);
        ::setenv("https_proxy", c.proxy.c_str(), 1);
        try {
            (void)client("https://zelvo.invalid").me();
            ADD_FAILURE() << "no error";
        } catch (const TransportError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
        }
    }
    for (Env& e : env) {
        if (e.saved)
            ::setenv(e.name, e.saved->c_str(), 1);
        else
            ::unsetenv(e.name);
    }
}
