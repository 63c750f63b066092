// What the client does with peers that are not the site: answers too large to
// keep, peers that do not speak HTTP, addresses of other protocols. Every
// failure reads in Chinese and stops reading at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ApiFixture.h"
#include "service/Proxy.h"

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

// A peer that answers a byte at a time keeps no small call for ever: the
// call, its attempts and the waits between them together, ends at the
// small-call time-out, named as a time-out.
TEST_F(HostilePeer, TrickleEndsAtTheSmallCallTimeOut)
{
    struct Case {
        const char* name;
        std::function<void(const ZelvoAPI&)> call;
    } cases[] = {
        {"account", [](const ZelvoAPI& a) { (void)a.me(); }},
        {"version start",
         [](const ZelvoAPI& a) {
             (void)a.startUpload("/projects/p1/versions", {{"name", "x"}});
         }},
        {"complete", [](const ZelvoAPI& a) { (void)a.complete<VersionInfo>("/projects/p1/versions/v1", "u", {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One connection only: a second attempt would wait unanswered.
        RawPeer peer(jsonHead + "\r\n{\"user\":", " ", 1200, 50ms); // a minute of blanks
        ZelvoAPI::Options o = client(peer.base()).options();
        o.smallCallTimeout = 1s;
        auto begin = std::chrono::steady_clock::now();
        try {
            c.call(ZelvoAPI(peer.base(), o));
            ADD_FAILURE() << "no error";
        } catch (const TransportError& e) {
            EXPECT_STREQ(e.what(), "连接超时了");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
    }
}

namespace {

// The proxy variables libcurl reads, cleared for a test and put back after.
class ProxyEnv {
public:
    ProxyEnv()
    {
        for (Saved& e : saved_) {
            if (const char* v = std::getenv(e.name))
                e.value = v;
            ::unsetenv(e.name);
        }
    }
    ~ProxyEnv()
    {
        for (Saved& e : saved_)
            if (e.value)
                ::setenv(e.name, e.value->c_str(), 1);
            else
                ::unsetenv(e.name);
    }
    void clear()
    {
        for (Saved& e : saved_)
            ::unsetenv(e.name);
    }
    // This one variable alone.
    void set(const char* name, const std::string& value)
    {
        clear();
        ::setenv(name, value.c_str(), 1);
    }

private:
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    Saved saved_[10] = {{"http_proxy", {}},  {"HTTP_PROXY", {}}, {"https_proxy", {}}, {"HTTPS_PROXY", {}},
                        {"all_proxy", {}},   {"ALL_PROXY", {}},  {"no_proxy", {}},    {"NO_PROXY", {}},
                        {"socks_proxy", {}}, {"SOCKS_PROXY", {}}};
};

std::string htmlAnswer(int status, const std::string& reason)
{
    const std::string page = "<html><body>" + reason + "</body></html>";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " + std::to_string(page.size()) +
           "\r\n\r\n" + page;
}

} // namespace

// A proxy that refuses, cannot be found or does not listen is named as the
// proxy, on plain HTTP as through a tunnel; the site's own refusal passed on
// by a proxy stays the site's.
TEST_F(HostilePeer, ProxyFailureIsNamedAsTheProxys)
{
    ProxyEnv env;
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort());
    const std::string siteRefusal = R"({"error":"只有创作者客户端能调用这个接口"})";
    struct Case {
        const char* name;
        const char* variable;
        std::string answer;  // the proxy's, on 127.0.0.1; "" for `address`
        std::string address; // the proxy's address without a peer
        std::string site;
        std::string says; // the message begins so
    } cases[] = {
        {"tunnel refused", "https_proxy", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "",
         "https://zelvo.invalid", "代理服务器拒绝了连接（代理返回 403）"},
        {"tunnel proxy unknown", "https_proxy", "", "http://proxy.invalid:3128", "https://zelvo.invalid",
         "找不到代理服务器"},
        {"tunnel proxy absent", "https_proxy", "", closed, "https://zelvo.invalid", "连不上代理服务器（127.0.0.1:"},
        {"refused", "http_proxy", htmlAnswer(403, "Forbidden"), "", "http://zelvo.invalid",
         "代理服务器拒绝了连接（代理返回 403）"},
        {"proxy sign-in", "http_proxy", htmlAnswer(407, "Proxy Authentication Required"), "", "http://zelvo.invalid",
         "代理服务器拒绝了连接（代理返回 407）"},
        {"absent", "http_proxy", "", closed, "http://zelvo.invalid", "连不上代理服务器（127.0.0.1:"},
        {"absent, from ALL_PROXY", "ALL_PROXY", "", closed, "http://zelvo.invalid", "连不上代理服务器（127.0.0.1:"},
        {"its password unsaid", "http_proxy", "", "http://someone:hunter2@127.0.0.1:" + std::to_string(closedPort()),
         "http://zelvo.invalid", "连不上代理服务器（127.0.0.1:"},
        {"the site's refusal passed on", "http_proxy",
         "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
             std::to_string(siteRefusal.size()) + "\r\n\r\n" + siteRefusal,
         "", "http://zelvo.invalid", "只有创作者客户端能调用这个接口"},
        {"the site's gateway passed on", "http_proxy", htmlAnswer(502, "Bad Gateway"), "", "http://zelvo.invalid",
         "服务器返回 502"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<RawPeer> proxy;
        if (!c.answer.empty())
            proxy.emplace(c.answer);
        env.set(c.variable, proxy ? proxy->base() : c.address);
        try {
            (void)client(c.site).me();
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(c.says, 0), 0u) << what;
            EXPECT_EQ(what.find("hunter2"), std::string::npos);
        }
    }
}

// The proxy of a request is the one libcurl takes from the environment:
// which variable, which hosts no_proxy exempts, and nothing of its password.
TEST_F(HostilePeer, ProxyIsTheOneLibcurlTakes)
{
    ProxyEnv env;
    struct Case {
        std::vector<std::pair<const char*, const char*>> variables;
        const char* url;
        std::optional<std::string> proxy;
    } cases[] = {
        {{{"http_proxy", "http://p:3128"}}, "http://zelvo.example/x", "p:3128"},
        {{{"HTTP_PROXY", "http://p:3128"}}, "http://zelvo.example/x", std::nullopt}, // never read (CGI)
        {{{"HTTPS_PROXY", "p:8080"}}, "https://zelvo.example/x", "p:8080"},
        {{{"https_proxy", ""}, {"ALL_PROXY", "socks5h://u:secret@s:1080"}}, "https://zelvo.example/x", "s:1080"},
        {{{"http_proxy", "http://p"}, {"no_proxy", "example"}}, "http://zelvo.example/x", std::nullopt},
        {{{"http_proxy", "http://p"}, {"no_proxy", ".zelvo.example."}}, "http://zelvo.example/x", std::nullopt},
        {{{"http_proxy", "http://p"}, {"NO_PROXY", "ample"}}, "http://zelvo.example/x", "p"},
        {{{"http_proxy", "http://p"}, {"no_proxy", "x.org, 10.0.0.0/8"}}, "http://10.1.2.3/x", std::nullopt},
        {{{"http_proxy", "http://p"}, {"no_proxy", "10.0.0.0/16"}}, "http://10.1.2.3/x", "p"},
        {{{"http_proxy", "http://p"}, {"no_proxy", "::1"}}, "http://[::1]:8080/x", std::nullopt},
        {{{"http_proxy", "http://p"}, {"no_proxy", "*"}}, "http://zelvo.example/x", std::nullopt},
        {{}, "http://zelvo.example/x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + std::string(" ") + (c.variables.empty() ? "" : c.variables.back().second));
        env.clear();
        for (const auto& [name, value] : c.variables)
            ::setenv(name, value, 1);
        EXPECT_EQ(proxyFor(c.url), c.proxy);
    }
}

// Addresses the no_proxy list exempts go direct, as libcurl sends them.
TEST_F(HostilePeer, NoProxyGoesDirect)
{
    ProxyEnv env;
    server.on("GET", "/api/zelvo/account/me", Reply::json(200, R"({"user":null})"));
    env.set("http_proxy", "http://127.0.0.1:" + std::to_string(closedPort()));
    ::setenv("no_proxy", "localhost, 127.0.0.0/8", 1);
    EXPECT_FALSE(proxyFor(server.base()));
    EXPECT_NO_THROW((void)api.me());
}
