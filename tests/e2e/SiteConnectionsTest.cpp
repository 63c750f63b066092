// Slow and unwelcome clients against the site: heads and bodies that do not
// arrive in time are dropped or answered 408, a stranger's body is refused
// from its head without being read, and while any of them dribble in other
// requests are answered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "SiteFixture.h"
#include "support/RunProgram.h"

using namespace zelvo;
using namespace zelvo::test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

int connectTo(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendText(int fd, const std::string& text)
{
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// True once the site has closed its end (anything it sent is read and dropped).
bool closedBySite(int fd)
{
    char buf[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

bool closedWithin(int fd, std::chrono::milliseconds limit)
{
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (closedBySite(fd))
            return true;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 50);
    }
    return closedBySite(fd);
}

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// What the site has sent so far (without waiting).
std::string received(int fd)
{
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// The whole answer, once the site has closed the connection; empty when it
// does not within `limit`.
std::string answerWithin(int fd, std::chrono::milliseconds limit)
{
    std::string text;
    auto end = Clock::now() + limit;
    char buf[4096];
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return text;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return {};
}

std::string head(const std::string& method, const std::string& path, std::int64_t length,
                 const std::string& cookie = {})
{
    std::string h = method + " " + path +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    "x-requested-with: tobrin-zelvo\r\nx-zelvo-actor: creator\r\n"
                    "Content-Length: " +
                    std::to_string(length) + "\r\n";
    if (!cookie.empty())
        h += "Cookie: " + cookie + "\r\n";
    return h + "\r\n";
}

const std::string somePart = "/api/zelvo/projects/p1/versions/v1/part?uploadId=u1&part=1";

} // namespace

TEST_F(SiteTest, SlowHeadsNeitherStallOthersNorStay)
{
    start({"--head-timeout", "3"});
    // More connections than the site has workers, each sending one header
    // line now and then and never the end of its head.
    const auto began = Clock::now();
    std::vector<int> slow;
    for (int i = 0; i < 40; ++i) {
        int fd = connectTo(site->port());
        ASSERT_GE(fd, 0);
        sendText(fd, "GET /zelvo/studio HTTP/1.1\r\n");
        slow.push_back(fd);
    }
    std::size_t open = slow.size();
    int asked = 0;
    while (open > 0 && secondsSince(began) < 10) {
        open = 0;
        for (int fd : slow)
            if (!closedBySite(fd) && sendText(fd, "X-Slow: 1\r\n"))
                ++open;
        // Meanwhile an ordinary request is answered at once, long before the
        // slow ones run out of time.
        if (asked < 3) {
            ++asked;
            auto t0 = Clock::now();
            EXPECT_EQ(fetch("GET", "/zelvo/studio").status, 401);
            EXPECT_LT(secondsSince(t0), 1.5) << "an ordinary request waited for the slow ones";
        }
        std::this_thread::sleep_for(250ms);
    }
    // Trickling does not keep a head alive past its deadline.
    EXPECT_EQ(open, 0u);
    EXPECT_LT(secondsSince(began), 7) << "slow heads were not dropped at their deadline";
    for (int fd : slow)
        ::close(fd);
    EXPECT_EQ(fetch("GET", "/zelvo/studio").status, 401);
}

TEST_F(SiteTest, BodiesMustArriveInTimeUnlessTheSiteItselfIsSlow)
{
    start({"--body-timeout", "1", "--throttle", "8192"});
    // A body that stops half-way is dropped at its deadline.
    int fd = connectTo(site->port());
    ASSERT_GE(fd, 0);
    sendText(fd, "PUT /__test/sink HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\nonly ten b");
    EXPECT_TRUE(closedWithin(fd, 5000ms)) << "a stalled body kept its connection";
    ::close(fd);

    // A body the site reads slowly on purpose (24 KiB at 8 KiB/s) is not cut
    // off by its deadline (1 s + 1 s for its size).
    auto t0 = Clock::now();
    auto answer = fetch("PUT", "/__test/sink", {}, std::string(24 * 1024, 'x'));
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_GE(secondsSince(t0), 2.5) << "the throttle did not hold the pace";
}

TEST_F(SiteTest, AStrangersBodyIsRefusedFromItsHeadUnread)
{
    // Heads alone, announcing bodies that never come: the answer cannot wait
    // for them.
    struct Case {
        std::string method, path;
        std::int64_t length;
        std::string cookie, message;
    } cases[] = {
        {"PUT", somePart, 512 << 20, "", "请先登录"},
        {"POST", "/api/zelvo/projects", 60, "", "请先登录"},
        {"POST", "/api/zelvo/projects/p1/versions", 200, "zelvo_session=00ff", "登录已过期，请重新登录"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        int fd = connectTo(site->port());
        ASSERT_GE(fd, 0);
        sendText(fd, head(c.method, c.path, c.length, c.cookie));
        std::string answer = answerWithin(fd, 3000ms);
        ::close(fd);
        EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u)
            << "no prompt refusal, and the connection stayed open: " << answer;
        EXPECT_NE(answer.find(c.message), std::string::npos) << answer;
    }
}

TEST_F(SiteTest, SlowAndStrangersBodiesHoldNoWorker)
{
    ZelvoAPI api = signedIn();
    Project project = api.createProject("slow", 25);
    auto file = randomFile("film.bin", kPartSize);
    auto authorised = apiHeaders();
    std::string cookie = sessionCookie();

    const auto began = Clock::now();
    // More bodies than the site has workers: strangers' parts, sign-ins
    // dribbling in, and a creator's parts far below any real uplink.
    std::vector<int> strangers, signIns, crawling;
    for (int i = 0; i < 40; ++i) {
        int fd = connectTo(site->port());
        ASSERT_GE(fd, 0);
        sendText(fd, head("PUT", somePart, 1 << 20) + std::string(100, 'x'));
        strangers.push_back(fd);
        fd = connectTo(site->port());
        ASSERT_GE(fd, 0);
        sendText(fd, head("POST", "/api/zelvo/account/login", 500) + "{\"email\"");
        signIns.push_back(fd);
    }
    for (int i = 0; i < 2; ++i) {
        UploadStart start = startVersion(api, project.id, file);
        int fd = connectTo(site->port());
        ASSERT_GE(fd, 0);
        sendText(fd, head("PUT",
                          "/api/zelvo" + versionPath(project.id, start.versionId.value_or("")) +
                              "/part?uploadId=" + start.uploadId + "&part=1",
                          kPartSize, cookie) +
                         std::string(100, 'x'));
        crawling.push_back(fd);
    }

    std::vector<std::string> crawled(crawling.size());
    std::vector<double> cutAfter(crawling.size(), -1);
    int asked = 0;
    while (secondsSince(began) < 9) {
        for (int fd : signIns)
            sendText(fd, " ");
        for (std::size_t i = 0; i < crawling.size(); ++i) {
            if (cutAfter[i] < 0)
                sendText(crawling[i], std::string(10, 'x'));
            crawled[i] += received(crawling[i]);
            if (cutAfter[i] < 0 && !crawled[i].empty())
                cutAfter[i] = secondsSince(began);
        }
        // Meanwhile an ordinary request is answered at once.
        if (asked < 6 && secondsSince(began) >= asked * 1.5) {
            ++asked;
            auto t0 = Clock::now();
            HttpResponse answer;
            try {
                answer = perform({"GET", site->base() + "/api/zelvo/projects", authorised, std::nullopt},
                                 TransferSettings{nullptr, kAnswerLimit, 3s, 3s});
            } catch (const std::exception& e) {
                ADD_FAILURE() << "an ordinary request got no answer: " << e.what();
            }
            EXPECT_EQ(answer.status, 200);
            EXPECT_LT(secondsSince(t0), 1.5) << "an ordinary request waited for the slow bodies";
        }
        bool allCut = std::all_of(cutAfter.begin(), cutAfter.end(), [](double t) { return t >= 0; });
        if (allCut && asked >= 4)
            break;
        std::this_thread::sleep_for(250ms);
    }

    // Strangers had their answer straight away, their bodies unread.
    for (int fd : strangers) {
        std::string answer = answerWithin(fd, 100ms);
        EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << answer;
        ::close(fd);
    }
    // The creator's crawling bodies were cut off once their first seconds
    // were up, as a temporary failure.
    for (std::size_t i = 0; i < crawling.size(); ++i) {
        EXPECT_EQ(crawled[i].rfind("HTTP/1.1 408", 0), 0u) << crawled[i];
        EXPECT_GT(cutAfter[i], 4.0);
        EXPECT_LT(cutAfter[i], 8.5);
        ::close(crawling[i]);
    }
    for (int fd : signIns)
        ::close(fd);
}

TEST_F(SiteTest, AStalledBodyIsAnsweredAsTemporary)
{
    start({"--body-timeout", "1"});
    ZelvoAPI api = signedIn();
    Project project = api.createProject("stalls", 25);
    auto file = randomFile("film.bin", kPartSize);
    auto partOfNewUpload = [&] {
        UploadStart start = startVersion(api, project.id, file);
        return "/api/zelvo" + versionPath(project.id, start.versionId.value_or("")) +
               "/part?uploadId=" + start.uploadId + "&part=1";
    };

    // Bodies that stop coming half-way: a part, a small request a worker
    // reads, and a small request gathered before any worker takes it.
    struct Case {
        std::string method, path, message;
    } cases[] = {
        {"PUT", partOfNewUpload(), "分片没有收完整"},
        {"POST", "/api/zelvo/projects", "请求没有收完整"},
        {"POST", "/api/zelvo/account/login", "请求没有收完整"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int fd = connectTo(site->port());
        ASSERT_GE(fd, 0);
        sendText(fd, head(c.method, c.path, 1000, sessionCookie()) + "{\"title\"");
        std::string answer = answerWithin(fd, 4000ms);
        ::close(fd);
        EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer;
        EXPECT_NE(answer.find(c.message), std::string::npos) << answer;
    }

    // A scripted cut in the middle of a part: a short one is ridden out, one
    // past the body's deadline (1 s for so small a part) is answered 408.
    std::string bytes = readAll(file).substr(0, 2000);
    for (auto [pauseMs, status] : {std::pair{200, 200}, std::pair{1500, 408}}) {
        SCOPED_TRACE(pauseMs);
        fault(
            {{"method", "PUT"}, {"path", "*/part"}, {"answers", {{{"stallAfterBytes", 1000}, {"stallMs", pauseMs}}}}});
        auto t0 = Clock::now();
        HttpResponse answer = fetch("PUT", partOfNewUpload(), apiHeaders(), bytes);
        EXPECT_EQ(answer.status, status) << answer.body;
        EXPECT_GE(secondsSince(t0), pauseMs / 1000.0 * 0.9);
    }
}

TEST_F(SiteTest, APortInUseIsRefused)
{
    // A second site on the same port would take half of the connections.
    auto second = runProgram({"timeout", "10", ZELVO_SITE_PATH, "--data", (dir / "second").string(), "--port",
                              std::to_string(site->port())});
    EXPECT_EQ(second.status, 1) << second.out << second.err;
    EXPECT_EQ(second.out.find("listening"), std::string::npos) << second.out;
    EXPECT_NE(second.err.find("port " + std::to_string(site->port()) + " on 127.0.0.1 is already in use"),
              std::string::npos)
        << second.err;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fetch("GET", "/zelvo/studio").status, 401);
}
