/*
 * Covers the way to an offer: reading build numbers, forming the manifest address from a site's
 * base, and Updater::check keeping a release only if its build is above the running one. The check
 * tests set replies on a local server, then make an Updater from an environment without a bundle,
 * as nothing here installs. Bad input raises no error for the caller: the build readers give 0,
 * manifestUrl gives nullopt, and check leaves the offer and the state as they were.
 */
#include <climits>

#include <gtest/gtest.h>

#include "UpdateFixtures.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "update/BuildNumber.h"
#include "update/UpdateUrls.h"
#include "update/Updater.h"

namespace zelvo {
namespace {

using test::Reply;
using test::TestServer;

// An environment that is enough for check: a running build to compare with and no bundle to
// replace. Tests that need a shorter time-out change the copy before making the Updater.
Updater::Environment running(std::int64_t build)
{
    Updater::Environment env;
    env.currentBuild = build;
    env.runningBundle = [] { return std::nullopt; };
    return env;
}

const char* const kPath = "/zelvo-app/latest.json";

TEST(BuildNumber, ReadsOnlyPlainDecimalIntegers)
{
    struct Case {
        const char* text;
        std::int64_t build;
    };
    // 0 stands for text that is not a build number. Signs and leading zeros are accepted, but
    // spaces, fractions and hexadecimal are not. The 64-bit limits are read exactly, and one step
    // beyond either gives 0 instead of wrapping or stopping at the limit.
    for (auto [text, build] : std::initializer_list<Case>{{"13", 13},
                                                          {"+7", 7},
                                                          {"-3", -3},
                                                          {"007", 7},
                                                          {"1.2", 0},
                                                          {"", 0},
                                                          {"+", 0},
                                                          {"-", 0},
                                                          {"12a", 0},
                                                          {" 12", 0},
                                                          {"12 ", 0},
                                                          {"0x1F", 0},
                                                          {"9223372036854775807", INT64_MAX},
                                                          {"9223372036854775808", 0},
                                                          {"-9223372036854775808", INT64_MIN},
                                                          {"-9223372036854775809", 0}})
        EXPECT_EQ(parseBuild(text), build) << '"' << text << '"';
}

TEST(BuildNumber, BundleMetadataGivesTheBuildOnlyAsText)
{
    test::TempDir tmp;
    struct Case {
        const char* metadata;
        std::int64_t build;
    };
    // The number 14 gives 0 because a bundle holds its build as a string. The manifest is the
    // other way round: there the build must be a number.
    for (auto [metadata, build] : std::initializer_list<Case>{{R"({"build":"14"})", 14},
                                                              {R"({"build":"1.2"})", 0},
                                                              {R"({"build":14})", 0},
                                                              {R"({"version":"1.0"})", 0},
                                                              {"not json", 0}}) {
        test::writeFile(tmp / "metadata.json", metadata);
        EXPECT_EQ(bundleBuild(tmp.path()), build) << metadata;
    }
    // A missing file counts the same as an unreadable one.
    std::filesystem::remove(tmp / "metadata.json");
    EXPECT_EQ(bundleBuild(tmp.path()), 0);
}

TEST(ReleaseCheck, ManifestUrlAppendsToTheBasePath)
{
    // With or without a slash at the end of the base, exactly one separates it from the appended
    // path, and a path such as /sub is kept.
    EXPECT_EQ(manifestUrl("https://tobrin.com"), "https://tobrin.com/zelvo-app/latest.json");
    EXPECT_EQ(manifestUrl("https://tobrin.com/"), "https://tobrin.com/zelvo-app/latest.json");
    EXPECT_EQ(manifestUrl("http://127.0.0.1:8080/sub"), "http://127.0.0.1:8080/sub/zelvo-app/latest.json");
    EXPECT_EQ(manifestUrl("http://127.0.0.1:8080/sub/"), "http://127.0.0.1:8080/sub/zelvo-app/latest.json");
    EXPECT_EQ(manifestUrl("not a url"), std::nullopt);
}

TEST(ReleaseCheck, OffersOnlyAHigherBuildFromAWellFormedManifest)
{
    struct Case {
        const char* manifest;
        bool offered;
    };
    // All are compared with running build 12, so an equal build is not offered. Notes may be
    // missing or null but not a number, and unknown fields are ignored. A missing digest, a build
    // given as text or fraction, or an array around the object voids the whole manifest.
    const Case cases[] = {
        {R"({"version":"1.3","build":13,"zip":"r/app-13.zip","sha256":"AB"})", true},
        {R"({"version":"1.3","build":13,"notes":null,"zip":"r/app-13.zip","sha256":"ab","extra":1})", true},
        {R"({"version":"1.2","build":12,"zip":"r/app-12.zip","sha256":"ab"})", false},
        {R"({"version":"1.1","build":11,"zip":"r/app-11.zip","sha256":"ab"})", false},
        {R"({"version":"1.3","build":13,"zip":"r/app-13.zip"})", false},
        {R"({"version":"1.3","build":"13","zip":"r/app-13.zip","sha256":"ab"})", false},
        {R"({"version":"1.3","build":13.5,"zip":"r/app-13.zip","sha256":"ab"})", false},
        {R"({"version":"1.3","build":13,"notes":7,"zip":"r/app-13.zip","sha256":"ab"})", false},
        {R"([{"version":"1.3","build":13,"zip":"r/app-13.zip","sha256":"ab"}])", false},
    };
    TestServer server;
    for (const auto& c : cases) {
        server.on("GET", kPath, Reply::json(200, c.manifest));
        // A new Updater for each case, since an offer found by one case would stay and hide the
        // result of the next.
        Updater u(running(12));
        u.check(server.base());
        EXPECT_EQ(u.available().has_value(), c.offered) << c.manifest;
        // A check that finds nothing, or something malformed, shows no message.
        EXPECT_EQ(u.state(), "");
        EXPECT_FALSE(u.working());
    }
}

TEST(ReleaseCheck, ReadsEveryFieldAndSendsNoClientHeaders)
{
    TestServer server;
    server.on("GET", kPath,
              Reply::json(200, R"({"version":"1.3","build":13,"notes":"更快","zip":"r/a.zip","sha256":"AbC"})"));
    Updater u(running(12));
    int changes = 0;
    u.setOnChange([&] { ++changes; });
    u.check(server.base());
    ASSERT_TRUE(u.available());
    // The zip address is kept relative and the digest in its mixed case, just as the manifest has
    // them.
    EXPECT_EQ(*u.available(), (Release{"1.3", 13, "更快", "r/a.zip", "AbC"}));
    // One notification for the whole release, not one for each field.
    EXPECT_EQ(changes, 1);
    auto request = server.last();
    EXPECT_EQ(request.method, "GET");
    EXPECT_FALSE(request.has("x-requested-with"));
    EXPECT_FALSE(request.has("x-zelvo-actor"));
    EXPECT_FALSE(request.has("cookie"));
}

TEST(ReleaseCheck, FailuresLeaveEverythingAsItWas)
{
    TestServer server;
    const char* newer = R"({"version":"1.3","build":13,"zip":"r/a.zip","sha256":"ab"})";
    // The 404 and 500 replies carry a valid newer manifest, so only their status can keep it from
    // being offered. The page and the empty body arrive with status 200 and fail as JSON.
    for (Reply reply : {Reply::json(404, newer), Reply::json(500, newer), Reply::text(200, "<html>oops</html>"),
                        Reply::json(200, ""), Reply{200, newer, "application/json", {}, {}, true}}) {
        server.on("GET", kPath, reply);
        Updater u(running(12));
        int changes = 0;
        u.setOnChange([&] { ++changes; });
        u.check(server.base());
        EXPECT_FALSE(u.available()) << reply.status << " " << reply.body;
        EXPECT_EQ(changes, 0);
    }
    Updater u(running(12));
    // Here no server answers at all, and the check still returns normally.
    u.check("http://127.0.0.1:" + std::to_string(test::closedPort()));
    EXPECT_FALSE(u.available());
}

TEST(ReleaseCheck, AnOfferStaysWhenALaterCheckFindsNothing)
{
    TestServer server;
    // One queued reply for each check, in this order: a newer build, an older one, then an error.
    server.queue("GET", kPath, Reply::json(200, R"({"version":"1.3","build":13,"zip":"a.zip","sha256":"ab"})"));
    server.queue("GET", kPath, Reply::json(200, R"({"version":"1.1","build":11,"zip":"b.zip","sha256":"ab"})"));
    server.queue("GET", kPath, Reply::json(404, "{}"));
    // The same Updater makes all three checks, because the offer is kept in it.
    Updater u(running(12));
    for (int i = 0; i < 3; ++i)
        u.check(server.base());
    ASSERT_TRUE(u.available());
    EXPECT_EQ(u.available()->build, 13);
}

TEST(ReleaseCheck, BasePathIsKeptAndAFractionalRunningBuildCountsAsZero)
{
    TestServer server;
    // Build 1 separates the two readings of "1.2": above 0 it is offered, but if the text were cut
    // to 1 it would not be.
    server.on("GET", "/sub/zelvo-app/latest.json",
              Reply::json(200, R"({"version":"0.0.1","build":1,"zip":"a.zip","sha256":"ab"})"));
    test::TempDir tmp;
    test::writeFile(tmp / "metadata.json", R"({"build":"1.2"})");
    Updater u(running(bundleBuild(tmp.path())));
    u.check(server.base() + "/sub");
    EXPECT_EQ(server.last().path, "/sub/zelvo-app/latest.json");
    EXPECT_TRUE(u.available());
}

TEST(ReleaseCheck, GivesUpAfterItsTimeout)
{
    TestServer server;
    // The late answer is a valid offer, so an empty result below shows that it was not waited for.
    Reply slow = Reply::json(200, R"({"version":"1.3","build":13,"zip":"a.zip","sha256":"ab"})");
    // An answer far later than the time-out and a bound far above it: the
    // check ends at its time-out, however loaded the machine.
    slow.delay = std::chrono::seconds(60);
    server.on("GET", kPath, slow);
    auto env = running(12);
    // One second against an answer after sixty; the bound of twenty leaves room for a slow machine
    // and still proves that the check did not wait.
    env.checkTimeout = std::chrono::seconds(1);
    Updater u(env);
    auto start = std::chrono::steady_clock::now();
    u.check(server.base());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(u.available());
}

} // namespace
} // namespace zelvo
