/*
 * Exercises a multipart upload against a scripted local server: a file is cut into parts, each
 * part is sent by PUT and answered with an etag, and the list of parts then completes the upload,
 * or an abort gives it up. The tests compare the recorded requests with the returned parts, and
 * cover which failures are retried, how long the waits between attempts are, and how progress and
 * cancellation behave. Replies queued for a route are used up first, after which the standing
 * reply set with on() answers.
 */
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "ApiFixture.h"

using namespace zelvo;
using namespace zelvo::test;
using namespace std::chrono_literals;

namespace {

// Client calls take this path without the "/api/zelvo" prefix, which they add themselves; the
// server's routes are registered with it.
const std::string kPath = "/projects/p1/versions/v1";
const std::string kPartUrl = "/api/zelvo" + kPath + "/part";

class Multipart : public ApiTest {
protected:
    // The bytes run through a to z and start over, so a part that is lost, repeated or out of
    // order shows up in the content. file(3) holds "abc". A second call with the same size
    // rewrites the same file with the same bytes.
    std::filesystem::path file(std::size_t size)
    {
        auto path = dir / ("f" + std::to_string(size));
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i)
            out.put(static_cast<char>('a' + i % 26));
        return path;
    }

    // Acknowledges every part with an etag made from its number.
    void acceptParts()
    {
        server.on("PUT", kPartUrl, [](const Recorded& r) {
            // Relies on the part number being the last query value: "?uploadId=up1&part=2" gives
            // "2", and so the etag "e2".
            std::string n = r.target.substr(r.target.rfind('=') + 1);
            return Reply::json(200, R"({"partNumber":)" + n + R"(,"etag":"e)" + n + R"("})");
        });
    }

    UploadStart start(std::int64_t partSize, std::string id = "up1") { return {"v1", std::move(id), partSize}; }
};

} // namespace

TEST_F(Multipart, PartBoundaries)
{
    acceptParts();
    // With parts of 4 bytes, 8 divides evenly and must not produce an empty third part; 9 gives 4,
    // 4 and 1.
    for (std::size_t size : {8u, 9u}) {
        SCOPED_TRACE(size);
        std::size_t before = server.requests().size();
        auto parts = api.uploadParts(file(size), kPath, start(4));
        auto sent = server.requests();
        // The server goes on recording across both sizes, so the requests of the earlier round are
        // dropped before counting.
        sent.erase(sent.begin(), sent.begin() + before);
        std::size_t expected = size == 8 ? 2 : 3;
        ASSERT_EQ(parts.size(), expected);
        ASSERT_EQ(sent.size(), expected);
        std::string joined;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].target, kPartUrl + "?uploadId=up1&part=" + std::to_string(i + 1));
            EXPECT_EQ(sent[i].header("content-type"), "application/octet-stream");
            EXPECT_EQ(parts[i], (PartDone{static_cast<std::int64_t>(i + 1), "e" + std::to_string(i + 1)}));
            joined += sent[i].body;
        }
        EXPECT_EQ(sent.back().body.size(), size == 8 ? 4u : 1u);
        EXPECT_EQ(joined, std::string(std::istreambuf_iterator<char>(std::ifstream(file(size)).rdbuf()), {}));
    }
}

TEST_F(Multipart, EmptyFileSendsNoPartAndCompletesWithEmptyList)
{
    server.on("POST", "/api/zelvo" + kPath + "/complete", Reply::json(200, R"({"id":"v1","number":3})"));
    bool called = false;
    // No bytes means no request and no progress call, not even one reporting that the upload is
    // done.
    auto parts = api.uploadParts(file(0), kPath, start(4), [&](double) { called = true; });
    EXPECT_TRUE(parts.empty());
    EXPECT_FALSE(called);
    EXPECT_TRUE(server.requests().empty());

    // The empty list has to go out as a JSON array, not as null or a missing field.
    VersionInfo v = api.complete<VersionInfo>(kPath, "up1", parts);
    EXPECT_EQ(v, (VersionInfo{"v1", 3}));
    EXPECT_EQ(nlohmann::json::parse(server.last().body),
              (nlohmann::json{{"uploadId", "up1"}, {"parts", nlohmann::json::array()}}));
}

TEST_F(Multipart, CompleteListsPartsInOrder)
{
    server.on("POST", "/api/zelvo" + kPath + "/renditions/720/complete", Reply::json(200, R"({"quality":720})"));
    auto r = api.complete<QualityAnswer>(kPath + "/renditions/720", "u-1", {{1, "a"}, {2, "b"}});
    EXPECT_EQ(r.quality, 720);
    EXPECT_EQ(server.last().header("content-type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(server.last().body),
              nlohmann::json::parse(
                  R"({"uploadId":"u-1","parts":[{"partNumber":1,"etag":"a"},{"partNumber":2,"etag":"b"}]})"));
}

TEST_F(Multipart, CompleteAnswerWithoutItsFieldsIsADecodeError)
{
    // Valid JSON under a 200, but without the "quality" the answer type needs.
    server.on("POST", "/api/zelvo" + kPath + "/renditions/540/complete", Reply::json(200, R"({"ok":true})"));
    EXPECT_THROW((void)api.complete<QualityAnswer>(kPath + "/renditions/540", "u", {}), DecodeError);
}

TEST_F(Multipart, RetryRule)
{
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        // Counts requests in total, the first one included.
        std::size_t attempts;
        int failStatus; // 0: succeeds
        std::string message;
    };
    const Reply ok = Reply::json(200, R"({"partNumber":1,"etag":"e1"})");
    // Statuses 408, 429, 500 and 503, a dropped connection and an unreadable 200 are tried again;
    // 400 and 404 are not. Six attempts are the limit, after which the last failure is thrown with
    // its own status and text.
    const Case cases[] = {
        {"503 twice then ok", {Reply{503, "", ""}, Reply{503, "", ""}, ok}, 3, 0, ""},
        {"400 fails at once", {Reply::json(400, R"({"error":"分片编号不对"})")}, 1, 400, "分片编号不对"},
        {"404 fails at once", {Reply::text(404, "nope")}, 1, 404, "这个网址上没有栎映台，检查一下网站地址"},
        {"429 is retried", {Reply::json(429, R"({"error":"慢一点"})"), ok}, 2, 0, ""},
        {"408 is retried", {Reply::json(408, R"({"error":"等太久了"})"), ok}, 2, 0, ""},
        {"six 500s", std::vector<Reply>(6, Reply{500, "", ""}), 6, 500, "服务器返回 500"},
        {"answer without etag", {Reply::json(200, R"({"partNumber":1})"), ok}, 2, 0, ""},
        {"dropped connection", {Reply{200, "", "", {}, 0ms, true}, ok}, 2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer s;
        for (const Reply& r : c.replies)
            s.queue("PUT", kPartUrl, r);
        // Answers once the queue is empty, so an attempt too many gets a 599 and shows in the
        // count.
        s.on("PUT", kPartUrl, Reply::json(599, R"({"error":"too many"})"));
        ZelvoAPI api = client(s.base());
        try {
            auto parts = api.uploadParts(file(3), kPath, start(8));
            EXPECT_EQ(c.failStatus, 0);
            EXPECT_EQ(parts, (std::vector<PartDone>{{1, "e1"}}));
        } catch (const APIError& e) {
            EXPECT_EQ(e.status(), c.failStatus);
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(s.requests().size(), c.attempts);
        for (const Recorded& r : s.requests())
            EXPECT_EQ(r.body, "abc"); // a retry resends the same bytes
    }
}

TEST_F(Multipart, WaitsGrowAsAttemptSquaredTimesBase)
{
    server.queue("PUT", kPartUrl, Reply{503, "", ""});
    server.queue("PUT", kPartUrl, Reply{503, "", ""});
    server.on("PUT", kPartUrl, Reply::json(200, R"({"partNumber":1,"etag":"e1"})"));
    ZelvoAPI::Options o = api.options();
    o.retryBase = 50ms;
    ZelvoAPI slow(server.base(), o);
    auto begin = std::chrono::steady_clock::now();
    (void)slow.uploadParts(file(3), kPath, start(8));
    // Equal waits would add up to 100 ms and linear ones to 150 ms, so the bound tells the square
    // apart from both. There is no upper bound, since a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 250ms); // 1 × 50 + 4 × 50
}

TEST_F(Multipart, ProgressStaysWithinBoundsAndReachesOne)
{
    acceptParts();
    // Guards the list during callbacks, whichever thread they arrive on; the checks below read it
    // without the lock, after the upload has returned.
    std::mutex m;
    std::vector<double> seen;
    (void)api.uploadParts(file(300000), kPath, start(100000), [&](double f) {
        std::lock_guard lock(m);
        seen.push_back(f);
    });
    ASSERT_FALSE(seen.empty());
    for (double f : seen) {
        EXPECT_GT(f, 0.0);
        EXPECT_LE(f, 1.0);
    }
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    // Equal neighbours pass: progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(Multipart, CancelDuringRetryWaitEndsAtOnceAndAbortStillGoesOut)
{
    server.on("PUT", kPartUrl, Reply{503, "", ""});
    server.on("POST", "/api/zelvo" + kPath + "/abort", Reply::json(200, "{}"));
    ZelvoAPI::Options o = api.options();
    // The first wait is 1 × 60 s, so a call that slept through it would break the 20 s bound
    // below.
    o.retryBase = 60s;
    ZelvoAPI patient(server.base(), o);
    std::stop_source stop;
    // Declared after the stop source it refers to, so the jthread is joined before that source is
    // destroyed.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    auto begin = std::chrono::steady_clock::now();
    EXPECT_THROW((void)patient.uploadParts(file(3), kPath, start(8), {}, stop.get_token()), CancelledError);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
    // One request means the stop came during the wait and led to no second attempt.
    EXPECT_EQ(server.requests("PUT", kPartUrl).size(), 1u);

    patient.abort(kPath, "up1"); // after cancellation, as the job does
    auto aborts = server.requests("POST", "/api/zelvo" + kPath + "/abort");
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(aborts[0].body), (nlohmann::json{{"uploadId", "up1"}}));
}

TEST_F(Multipart, AbortAndPosterAgainstFailingSite)
{
    server.on("POST", "/api/zelvo" + kPath + "/abort", Reply{500, "", ""});
    // Abort swallows its failures, both an error status and a server that can't be reached, so a
    // caller already handling an error gets no second one.
    EXPECT_NO_THROW(api.abort(kPath, "up1"));
    EXPECT_NO_THROW(client("http://127.0.0.1:" + std::to_string(closedPort())).abort(kPath, "up1"));

    // A poster needs no answer body: an empty 204 is a success, while the 413 that follows reaches
    // the caller as an APIError.
    server.queue("PUT", "/api/zelvo" + kPath + "/poster", Reply{204, "", ""});
    server.queue("PUT", "/api/zelvo" + kPath + "/poster", Reply::json(413, R"({"error":"封面太大"})"));
    api.putPoster(kPath, "\xFF\xD8jpeg");
    Recorded r = server.last();
    EXPECT_EQ(r.header("content-type"), "image/jpeg");
    // 0xFF can't occur in UTF-8, so this shows the body is sent as raw bytes.
    EXPECT_EQ(r.body, "\xFF\xD8jpeg");
    EXPECT_THROW(api.putPoster(kPath, "x"), APIError);
}

TEST_F(Multipart, UploadIdEncodingAndReadFailures)
{
    // Only ASCII letters and digits pass unchanged here; even "-", "_", "." and "~" are escaped,
    // and 中 becomes its three UTF-8 bytes.
    EXPECT_EQ(ZelvoAPI::encodeUploadId("aZ9-_ .~中"), "aZ9%2D%5F%20%2E%7E%E4%B8%AD");
    acceptParts();
    (void)api.uploadParts(file(3), kPath, start(8, "x-y_z"));
    EXPECT_EQ(server.last().target, kPartUrl + "?uploadId=x%2Dy%5Fz&part=1");

    EXPECT_THROW((void)api.uploadParts(dir / "missing.mov", kPath, start(8)), std::filesystem::filesystem_error);
    EXPECT_THROW((void)fileSize(dir / "missing.mov"), std::filesystem::filesystem_error);
    EXPECT_EQ(fileSize(file(9)), 9);
}

// One part is held in memory: a part size the site names must be of some use
// and not past 1 GiB; either is refused before anything is read or sent.
TEST_F(Multipart, PartSizeOutOfBoundsIsRefused)
{
    // Parts would be accepted if they were sent, so the empty request list at the end proves the
    // refusal came first.
    acceptParts();
    // The last size is 1073741825, one byte past the limit.
    for (std::int64_t size : {std::int64_t{0}, std::int64_t{-1}, (std::int64_t{1} << 30) + 1}) {
        SCOPED_TRACE(size);
        try {
            (void)api.uploadParts(file(3), kPath, start(size));
            FAIL();
        } catch (const AppError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "栎映台给的分块大小不能用（" + std::to_string(size) + " 字节，应在 1 字节到 1 GiB 之间）");
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

// Every request of an upload follows the part's rule: a temporary failure
// (a web page in a 200 among them) is tried again, a refusal is not.
TEST_F(Multipart, EveryRequestOfAnUploadIsRetriedLikeAPart)
{
    const std::string api0 = "/api/zelvo";
    struct Request {
        const char* name;
        const char* method;
        std::string path;
        // Has to carry the fields its call decodes, or the final reply would count as unreadable
        // and be retried as well.
        std::string okBody;
        std::function<void(const ZelvoAPI&)> call;
    };
    const Request requests[] = {
        {"version start", "POST", "/projects/p1/versions", R"({"versionId":"v1","uploadId":"u","partSize":8})",
         [](const ZelvoAPI& a) {
             (void)a.startUpload("/projects/p1/versions", {{"name", "x"}});
         }},
        {"complete", "POST", kPath + "/complete", R"({"id":"v1","number":1})",
         [](const ZelvoAPI& a) { (void)a.complete<VersionInfo>(kPath, "u", {}); }},
        {"poster", "PUT", kPath + "/poster", "{}", [](const ZelvoAPI& a) { a.putPoster(kPath, "jpeg"); }},
        {"abort", "POST", kPath + "/abort", "{}", [](const ZelvoAPI& a) { a.abort(kPath, "u"); }},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        {
            TestServer s;
            s.queue(r.method, api0 + r.path, Reply{503, "", ""});
            // A captive portal's page: unreadable, so tried again.
            s.queue(r.method, api0 + r.path, Reply::text(200, "<html>请先登录无线网络</html>"));
            s.queue(r.method, api0 + r.path, Reply{200, "", "", {}, 0ms, true}); // dropped
            s.on(r.method, api0 + r.path, Reply::json(200, r.okBody));
            // A cookie jar of its own: it holds the connections, which must
            // close before the server stops.
            std::vector<RetryNotice> notices;
            ZelvoAPI::Options o = client(s.base()).options();
            o.onRetry = [&](const RetryNotice& n) { notices.push_back(n); };
            ZelvoAPI a(s.base(), o);
            EXPECT_NO_THROW(r.call(a));
            // Three failures and the success that follows; each failure gives one notice, sent
            // before the next attempt.
            EXPECT_EQ(s.requests().size(), 4u);
            ASSERT_EQ(notices.size(), 3u);
            EXPECT_EQ(notices[0].status, 503);
            EXPECT_EQ(notices[1].reason, "服务器返回的数据读不懂");
            // Part 0 marks a request that isn't for a part, as part numbers start at 1.
            EXPECT_EQ(notices[0].part, 0);
            EXPECT_FALSE(notices[0].request.empty());
        }
        {
            TestServer s;
            s.on(r.method, api0 + r.path, Reply::json(400, R"({"error":"不行"})"));
            ZelvoAPI a = client(s.base());
            // Abort swallows the 400 while the other calls throw it, so returning normally is no
            // failure here. The single request is what all four have in common.
            try {
                r.call(a);
            } catch (const APIError& e) {
                EXPECT_EQ(e.status(), 400);
            }
            EXPECT_EQ(s.requests().size(), 1u);
        }
    }
}

// 429 and 503 may say how long to wait: honoured, up to the longest wait of
// a part (25 × base).
TEST_F(Multipart, RetryAfterIsHonouredUpToTheLongestWait)
{
    for (const char* after : {"0", "1", "3600"}) {
        SCOPED_TRACE(after);
        TestServer s;
        s.queue("PUT", kPartUrl, Reply{429, "", "", {{"Retry-After", after}}});
        s.on("PUT", kPartUrl, Reply::json(200, R"({"partNumber":1,"etag":"e1"})"));
        std::vector<RetryNotice> notices;
        ZelvoAPI::Options o = client(s.base()).options();
        o.retryBase = 10ms;
        o.onRetry = [&](const RetryNotice& n) { notices.push_back(n); };
        ZelvoAPI a(s.base(), o);
        (void)a.uploadParts(file(3), kPath, start(8));
        ASSERT_EQ(notices.size(), 1u);
        // The client's own first wait is 1 × 10 ms, and "0" does not shorten it. "1" and "3600"
        // both ask for more than 25 × 10 ms, so both are cut to 0.25 s.
        const double expected = std::string(after) == "0" ? 0.01 : 0.25;
        EXPECT_NEAR(notices[0].wait.count(), expected, 1e-9);
    }
}

// An abort often follows a cancel, with the user waiting: it ends within its
// time-out, however the site stalls.
TEST_F(Multipart, AbortEndsWithinItsTimeOut)
{
    server.on("POST", "/api/zelvo" + kPath + "/abort", Reply{200, "{}", "application/json", {}, 60s});
    ZelvoAPI::Options o = api.options();
    o.abortTimeout = 300ms;
    ZelvoAPI a(server.base(), o);
    auto begin = std::chrono::steady_clock::now();
    a.abort(kPath, "up1");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
    // A time-out is not followed by another attempt, which would multiply the user's wait.
    EXPECT_EQ(server.requests("POST", "/api/zelvo" + kPath + "/abort").size(), 1u);
}
