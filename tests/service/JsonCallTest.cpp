/*
 * Checks what a JSON call to the site ends in: a decoded value, or one of several error types,
 * most with a fixed Chinese sentence. The tests script a local server's replies, call the client,
 * then compare the result, the exception or the requests the server recorded. Status, media type
 * and body are covered first, then headers, unreachable hosts, unsendable addresses, cancellation
 * through stop tokens, and deep nesting.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <sys/resource.h>

#include "ApiFixture.h"

using namespace zelvo;
using namespace zelvo::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kNoSite = "这个网址上没有栎映台，检查一下网站地址";

class JsonCall : public ApiTest {};

} // namespace

TEST_F(JsonCall, StatusAndMediaTypeOutcomes)
{
    struct Case {
        Reply reply;
        std::string kind; // "ok", "app", "api", "decode"
        int status;
        std::string message;
    };
    // A 200 that isn't declared as JSON counts as the wrong site, even when its body would parse,
    // as the second row shows. The same kind of page under a 404 keeps its status, and a 201 in
    // plain text is a decode failure instead. An error reply supplies its own sentence when the
    // whole body parses and "error" is a string; with 42, or with -1e400 beside it, the text falls
    // back to the status.
    const Case cases[] = {
        {Reply::text(200, "<html>hi</html>"), "app", 0, kNoSite},
        {Reply{200, R"({"user":null})", ""}, "app", 0, kNoSite},
        {Reply::json(200, R"({"user":null})"), "ok", 0, ""},
        {Reply{200, R"({"user":null})", "application/json; charset=utf-8"}, "ok", 0, ""},
        {Reply::text(404, "<html>not found</html>"), "api", 404, kNoSite},
        {Reply::json(404, R"({"error":"没有这个项目"})"), "api", 404, "没有这个项目"},
        {Reply{500, "", ""}, "api", 500, "服务器返回 500"},
        {Reply::json(401, R"({"error":"请先登录"})"), "api", 401, "请先登录"},
        {Reply::json(502, R"({"error":42})"), "api", 502, "服务器返回 502"},
        {Reply::text(201, "created"), "decode", 0, ""},
        {Reply::json(200, R"({"user":{"id":"u"}})"), "decode", 0, ""},
        // Numbers beyond a double (found by fuzzing): unreadable, not a crash.
        {Reply::json(200, R"({"user":100e6554})"), "decode", 0, ""},
        {Reply::json(502, R"({"error":"x","n":-1e400})"), "api", 502, "服务器返回 502"},
    };
    for (const Case& c : cases) {
        server.queue("GET", "/api/zelvo/account/me", c.reply);
        SCOPED_TRACE(c.reply.body + " / " + std::to_string(c.reply.status));
        try {
            (void)api.me();
            EXPECT_EQ(c.kind, "ok");
        } catch (const AppError& e) {
            EXPECT_EQ(c.kind, "app");
            EXPECT_STREQ(e.what(), c.message.c_str());
        } catch (const APIError& e) {
            EXPECT_EQ(c.kind, "api");
            EXPECT_EQ(e.status(), c.status);
            EXPECT_STREQ(e.what(), c.message.c_str());
        } catch (const DecodeError&) {
            EXPECT_EQ(c.kind, "decode");
        }
    }
}

TEST_F(JsonCall, HeadersAndBodies)
{
    server.on("GET", "/api/zelvo/projects", Reply::json(200, "[]"));
    server.on("POST", "/api/zelvo/projects", Reply::json(200, R"({"id":"p9","title":"新片","fps":23.976})"));

    (void)api.projects();
    Recorded get = server.last();
    EXPECT_EQ(get.target, "/api/zelvo/projects");
    EXPECT_FALSE(get.has("content-type"));
    EXPECT_TRUE(get.body.empty());

    Project created = api.createProject("新片", 23.976);
    EXPECT_EQ(created, (Project{"p9", "新片", 23.976}));
    Recorded post = server.last();
    EXPECT_EQ(post.header("content-type"), "application/json");
    auto body = nlohmann::json::parse(post.body);
    EXPECT_EQ(body, (nlohmann::json{{"title", "新片"}, {"fps", 23.976}}));
    EXPECT_TRUE(body["title"].is_string());
    EXPECT_TRUE(body["fps"].is_number_float());

    for (const Recorded& r : server.requests()) {
        EXPECT_EQ(r.header("x-requested-with"), "tobrin-zelvo");
        EXPECT_EQ(r.header("x-zelvo-actor"), "creator");
        EXPECT_FALSE(r.has("expect"));
    }
}

TEST_F(JsonCall, TransportFailureIsItsOwnErrorInChinese)
{
    ZelvoAPI nowhere = client("http://127.0.0.1:" + std::to_string(closedPort()));
    try {
        (void)nowhere.projects();
        FAIL() << "no error";
    } catch (const TransportError& e) {
        EXPECT_STREQ(e.what(), "连不上服务器");
    }
}

TEST_F(JsonCall, IdThatBreaksTheAddressFailsWithoutSending)
{
    // A raw space and the raw bytes of 中 both need percent-encoding in a URL; the call rejects
    // them instead of encoding them itself.
    EXPECT_THROW(api.json<std::optional<OK>>("POST", "/projects/a b/versions"), RequestError);
    EXPECT_THROW(api.json<std::optional<OK>>("GET", "/projects/\xE4\xB8\xAD"), RequestError);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(JsonCall, StopsPromptlyFromAnotherThread)
{
    server.on("GET", "/api/zelvo/projects", Reply{200, "[]", "application/json", {}, 60s});
    std::stop_source stop;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    auto begin = std::chrono::steady_clock::now();
    EXPECT_THROW((void)api.projects(stop.get_token()), CancelledError);
    // 20 s sits far above the 200 ms cancel and well below the 60 s reply, so a slow machine
    // passes but a call that waits for the answer does not.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
    // A std::thread destroyed while joinable ends the program; the EXPECT checks above don't leave
    // the test early, so this join is reached.
    canceller.join();

    std::stop_source already;
    already.request_stop();
    EXPECT_THROW((void)api.projects(already.get_token()), CancelledError);
}

// An answer nested past 64 levels is refused before the parser builds it:
// megabytes of "[" would otherwise cost hundreds of megabytes. Nesting up to
// the limit still reads.
TEST_F(JsonCall, DeepNestingIsRefusedWithoutTheMemory)
{
    // ru_maxrss is a high-water mark, in KiB on Linux: it does not fall when memory is freed, so a
    // difference shows only new peaks.
    auto peakKiB = [] {
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        return u.ru_maxrss;
    };
    const std::size_t depth = 8 * 1024 * 1024;
    server.on("GET", "/api/zelvo/account/me", Reply::json(200, std::string(depth, '[') + std::string(depth, ']')));
    // Read after the 16 MiB reply is built, so that cost is already in the peak. Two further
    // copies add 32 MiB, which the 80 MiB limit leaves room for.
    const long before = peakKiB();
    try {
        (void)api.me();
        FAIL() << "no error";
    } catch (const DecodeError& e) {
        EXPECT_STREQ(e.what(), "服务器返回的数据读不懂");
    }
    // The answer itself is held three times (the server's reply, its copy
    // on the wire side, the client's); the parser adds nothing. (The address
    // checker keeps freed memory aside, which this would count.)
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(peakKiB() - before, 80 * 1024);
#else
    (void)before;
#endif

    // 63 arrays inside the outer object make exactly 64 levels. The second answer puts 67 opening
    // brackets inside a string, where they must not count as nesting.
    const std::string deep63 = std::string(63, '[') + std::string(63, ']');
    server.on("GET", "/api/zelvo/account/me", Reply::json(200, R"({"user":null,"x":)" + deep63 + "}"));
    EXPECT_FALSE(api.me());
    server.on("GET", "/api/zelvo/account/me", Reply::json(200, R"({"user":null,"x":"[[[[)" + deep63 + R"("})"));
    EXPECT_FALSE(api.me());
}
