/*
 * Takes uploads through their whole life: start, parts, complete or abort, and then reading the
 * stored file back through the version page. The client does most of the sending; plain requests
 * step in where a test needs parts out of order, at the same time, too long or too late. Several
 * tests also look into the data folder to see that finished or dropped uploads leave nothing
 * there, and some stop or kill the site midway to see what it had stored. Version numbers serve as
 * a check throughout, as they are given at complete and not at start.
 */
#include <signal.h>

#include <chrono>
#include <map>
#include <thread>

#include "SiteFixture.h"

using namespace zelvo;
using namespace zelvo::test;

namespace {

std::filesystem::path uploadsDir(const std::filesystem::path& data)
{
    return data / "uploads";
}

// A missing folder counts as not empty, so a wrong path fails a test instead of passing it. The
// order matters: is_empty throws when the path does not exist.
bool emptyDir(const std::filesystem::path& d)
{
    return std::filesystem::is_directory(d) && std::filesystem::is_empty(d);
}

// Removed bytes go off the request path: wait a while for them to be gone.
bool emptiedSoon(const std::filesystem::path& d)
{
    // Up to 100 waits of 50 ms, about five seconds; the check after the loop decides.
    for (int i = 0; i < 100 && !emptyDir(d); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return emptyDir(d);
}

} // namespace

// Follows one version with its rendition and poster from upload to playback, then checks how
// versions are numbered.
TEST_F(SiteTest, VersionRenditionAndPosterArriveIntact)
{
    ZelvoAPI api = signedIn();
    Project p = api.createProject("片", 25);
    auto file = randomFile("film.mp4", 200 * 1024 + 123); // four parts, the last one short

    UploadStart start = startVersion(api, p.id, file);
    ASSERT_TRUE(start.versionId);
    EXPECT_EQ(start.partSize, kPartSize);
    EXPECT_NE(start.uploadId.find('-'), std::string::npos); // goes through the client's %2D encoding
    std::string path = versionPath(p.id, *start.versionId);

    double last = 0;
    auto parts = api.uploadParts(file, path, start, [&](double f) { last = f; });
    // The file has 204923 bytes: three parts of 65536 make 196608, which leaves 8315 for the
    // fourth.
    ASSERT_EQ(parts.size(), 4u);
    // The last progress report must be exactly 1.0, not merely close to it.
    EXPECT_EQ(last, 1.0);
    VersionInfo v = api.complete<VersionInfo>(path, start.uploadId, parts);
    EXPECT_EQ(v, (VersionInfo{*start.versionId, 1}));
    // No waiting here: the upload's bytes must have left this folder by the time complete answers.
    EXPECT_TRUE(emptyDir(uploadsDir(data())));

    const std::string jpeg = "\xFF\xD8\xFF\xE0 not much of a picture";
    api.putPoster(path, jpeg);

    auto rendition = randomFile("q540.mp4", kPartSize); // exactly one full part
    SentUpload sent540 = sendRendition(api, path, 540, rendition, 960, 540);
    EXPECT_EQ(api.complete<QualityAnswer>(sent540.path, sent540.start.uploadId, sent540.parts).quality, 540);

    // The version page plays the main file and the rendition, with the poster.
    std::string main = pageLink(p.id, v.id, "id=\"main\"");
    // Each link is found by a marker in its own video tag; the poster is an attribute of the main
    // one.
    std::string q540 = pageLink(p.id, v.id, "data-quality=\"540\"");
    std::string poster = pageLink(p.id, v.id, "id=\"main\"", "poster");
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(q540.empty());
    ASSERT_FALSE(poster.empty());
    // The rendition's frame size, as its start request gave it, is kept and shown.
    EXPECT_EQ(pageLink(p.id, v.id, "data-quality=\"540\"", "data-width"), "960");
    EXPECT_EQ(pageLink(p.id, v.id, "data-quality=\"540\"", "data-height"), "540");
    EXPECT_NE(fetch("GET", "/zelvo/p/" + p.id + "?v=" + v.id).body.find("540p · 960×540"), std::string::npos);
    auto got = fetch("GET", main);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(mediaType(got.contentType), "video/mp4");
    EXPECT_TRUE(got.body == readAll(file)) << "main file differs";
    EXPECT_TRUE(fetch("GET", q540).body == readAll(rendition)) << "rendition differs";
    EXPECT_EQ(fetch("GET", poster).body, jpeg);

    // Browsers seek with ranges.
    auto range = fetch("GET", main, {{"Range", "bytes=70000-70999"}});
    // Both ends of a range count, so 70000-70999 is 1000 bytes. It starts past 65536, inside what
    // arrived as the second part.
    EXPECT_EQ(range.status, 206);
    EXPECT_TRUE(range.body == readAll(file).substr(70000, 1000));

    // The studio lists it; numbers count up per project.
    auto second = startVersion(api, p.id, file);
    std::string path2 = versionPath(p.id, *second.versionId);
    EXPECT_EQ(api.complete<VersionInfo>(path2, second.uploadId, api.uploadParts(file, path2, second)).number, 2);
    Project other = api.createProject("另一部", 24);
    auto third = startVersion(api, other.id, file);
    std::string path3 = versionPath(other.id, *third.versionId);
    // A new project counts from 1 again, although the other one has reached 2.
    EXPECT_EQ(api.complete<VersionInfo>(path3, third.uploadId, api.uploadParts(file, path3, third)).number, 1);
}

// With size 0 there is nothing to send, yet the upload still has to be completed, with an empty
// list, before the version exists.
TEST_F(SiteTest, EmptyFileCompletesWithNoParts)
{
    ZelvoAPI api = signedIn();
    Project p = api.createProject("空", 25);
    auto file = randomFile("empty.mp4", 0);
    UploadStart start = startVersion(api, p.id, file);
    std::string path = versionPath(p.id, *start.versionId);
    auto parts = api.uploadParts(file, path, start);
    EXPECT_TRUE(parts.empty());
    EXPECT_EQ(api.complete<VersionInfo>(path, start.uploadId, parts).number, 1);
    EXPECT_EQ(fetch("GET", pageLink(p.id, *start.versionId, "id=\"main\"")).body, "");
}

// Complete must get every part, in order, with the etag the site gave for it. A refused list
// leaves the upload open, so the same upload is used for all the bad lists and then for the right
// one.
TEST_F(SiteTest, CompleteChecksTheListedParts)
{
    ZelvoAPI api = signedIn();
    Project p = api.createProject("片", 25);
    auto file = randomFile("film.mp4", 3 * kPartSize);
    UploadStart start = startVersion(api, p.id, file);
    std::string path = versionPath(p.id, *start.versionId);
    auto parts = api.uploadParts(file, path, start);

    auto wrongEtag = parts;
    // Changes one character and keeps the length, so the etag still looks like one; the choice
    // between a and b makes sure it differs.
    wrongEtag[1].etag[0] = wrongEtag[1].etag[0] == 'a' ? 'b' : 'a';
    auto missing = parts;
    missing.pop_back();
    auto reordered = parts;
    // Whole entries change places, so each number keeps its own etag and only the order 2, 1, 3 is
    // wrong.
    std::swap(reordered[0], reordered[1]);
    for (const auto& bad : {wrongEtag, missing, reordered}) {
        try {
            api.complete<VersionInfo>(path, start.uploadId, bad);
            ADD_FAILURE() << "complete accepted a wrong part list";
        } catch (const APIError& e) {
            EXPECT_EQ(e.status(), 400);
        }
    }
    // A part longer than the part size is refused with a JSON error.
    auto tooLong =
        fetch("PUT", "/api/zelvo" + path + "/part?uploadId=" + start.uploadId + "&part=2",
              {{"x-requested-with", "tobrin-zelvo"}, {"x-zelvo-actor", "creator"}, {"Cookie", sessionCookie()}},
              std::string(kPartSize + 1, 'x'));
    // The body was 65537 bytes, one too many, sent as part 2, which is already stored. That the
    // old list completes below shows the refused bytes did not replace it.
    EXPECT_EQ(tooLong.status, 413);
    EXPECT_TRUE(nlohmann::json::parse(tooLong.body)["error"].is_string()) << tooLong.body;

    // Nothing was spoilt: the right list still completes.
    EXPECT_EQ(api.complete<VersionInfo>(path, start.uploadId, parts).number, 1);
}

TEST_F(SiteTest, CompleteSentAgainGetsTheFirstAnswer)
{
    // A client whose first answer got lost (killed, cut off) sends the same
    // complete again: it must neither fail nor make a second version.
    ZelvoAPI api = signedIn();
    Project p = api.createProject("片", 25);
    auto file = randomFile("film.mp4", 2 * kPartSize + 7);
    SentUpload main = sendVersion(api, p.id, file);
    const VersionInfo first = api.complete<VersionInfo>(main.path, main.start.uploadId, main.parts);
    // Both id and number must match, so a second version under the same path would show.
    EXPECT_EQ(api.complete<VersionInfo>(main.path, main.start.uploadId, main.parts), first);
    SentUpload q540 = sendRendition(api, main.path, 540, randomFile("q540.mp4", kPartSize + 1), 960, 540);
    EXPECT_EQ(api.complete<QualityAnswer>(q540.path, q540.start.uploadId, q540.parts).quality, 540);

    // Across a restart too; the next version still takes the next number.
    site->stop(SIGKILL);
    start();
    // The new process may listen on another port, so the old client is of no use. The new one
    // reads the same jar and is still signed in.
    api = client();
    EXPECT_EQ(api.complete<VersionInfo>(main.path, main.start.uploadId, main.parts), first);
    EXPECT_EQ(api.complete<QualityAnswer>(q540.path, q540.start.uploadId, q540.parts).quality, 540);

    // Another list is not the same complete; an abort now spoils nothing.
    auto other = main.parts;
    other.pop_back();
    try {
        api.complete<VersionInfo>(main.path, main.start.uploadId, other);
        ADD_FAILURE() << "a different part list completed again";
    } catch (const APIError& e) {
        // While an upload is open a wrong list gets 400; once it is finished, a different list is
        // a conflict.
        EXPECT_EQ(e.status(), 409);
    }
    // The abort of a finished upload must not throw, and the file fetched next must still be
    // whole.
    api.abort(main.path, main.start.uploadId);
    EXPECT_TRUE(fetch("GET", pageLink(p.id, first.id, "id=\"main\"")).body == readAll(file));
    SentUpload next = sendVersion(api, p.id, file);
    // Number 2 shows that none of the repeated completes used up a number.
    EXPECT_EQ(api.complete<VersionInfo>(next.path, next.start.uploadId, next.parts).number, 2);
    EXPECT_TRUE(emptiedSoon(data() / "tmp" / "trash"));
}

TEST_F(SiteTest, AbortLeavesNothingBehind)
{
    ZelvoAPI api = signedIn();
    Project p = api.createProject("片", 25);
    auto file = randomFile("film.mp4", 2 * kPartSize + 5);
    UploadStart start = startVersion(api, p.id, file);
    std::string path = versionPath(p.id, *start.versionId);
    auto parts = api.uploadParts(file, path, start);
    // Makes sure there is something to remove; otherwise the checks for an empty folder would
    // prove nothing.
    ASSERT_FALSE(emptyDir(uploadsDir(data())));

    api.abort(path, start.uploadId);
    // The upload folder must be empty as soon as abort answers, while the trash may take a while
    // longer.
    EXPECT_TRUE(emptyDir(uploadsDir(data())));
    EXPECT_TRUE(emptiedSoon(data() / "tmp" / "trash"));
    EXPECT_FALSE(std::filesystem::exists(data() / "media" / p.id / *start.versionId));
    EXPECT_EQ(fetch("GET", "/zelvo/p/" + p.id + "?v=" + *start.versionId).status, 404);
    // A part of an upload the site no longer knows gets a plain 4xx.
    auto late = fetch("PUT", "/api/zelvo" + path + "/part?uploadId=" + start.uploadId + "&part=1", apiHeaders(),
                      std::string("x"));
    EXPECT_EQ(late.status, 404);
    EXPECT_TRUE(nlohmann::json::parse(late.body)["error"].is_string()) << late.body;
    // The late part must not bring the upload's folder back.
    EXPECT_TRUE(emptyDir(uploadsDir(data())));
    try {
        api.complete<VersionInfo>(path, start.uploadId, parts);
        ADD_FAILURE() << "completed an aborted upload";
    } catch (const APIError& e) {
        // The part list itself is right; it is the upload that no longer exists.
        EXPECT_EQ(e.status(), 404);
    }
    // The aborted version took no number.
    auto again = startVersion(api, p.id, file);
    std::string path2 = versionPath(p.id, *again.versionId);
    EXPECT_EQ(api.complete<VersionInfo>(path2, again.uploadId, api.uploadParts(file, path2, again)).number, 1);
}

TEST_F(SiteTest, RestartKeepsVersionsAndOpenUploads)
{
    ZelvoAPI api = signedIn();
    Project p = api.createProject("片", 25);
    auto file = randomFile("film.mp4", 150 * 1024);
    UploadStart done = startVersion(api, p.id, file);
    std::string donePath = versionPath(p.id, *done.versionId);
    api.complete<VersionInfo>(donePath, done.uploadId, api.uploadParts(file, donePath, done));
    UploadStart open = startVersion(api, p.id, file);
    std::string openPath = versionPath(p.id, *open.versionId);
    auto parts = api.uploadParts(file, openPath, open);

    // Exit code 0 means the site ended by itself on SIGTERM; had the signal killed it, stop would
    // return -1.
    EXPECT_EQ(site->stop(SIGTERM), 0);
    start();
    api = client();
    // The upload begun before the restart completes after it, as number 2.
    EXPECT_EQ(api.complete<VersionInfo>(openPath, open.uploadId, parts).number, 2);
    EXPECT_TRUE(fetch("GET", pageLink(p.id, *done.versionId, "id=\"main\"")).body == readAll(file));

    // Parts acknowledged just before the site is killed are still there after.
    UploadStart cut = startVersion(api, p.id, file);
    std::string cutPath = versionPath(p.id, *cut.versionId);
    auto cutParts = api.uploadParts(file, cutPath, cut);
    // Unlike the SIGTERM above, this leaves no time to write anything, so each part must be stored
    // before its answer goes out.
    site->stop(SIGKILL);
    start();
    api = client();
    // The list dates from before the kill, so the etags must still match what the new process
    // knows.
    EXPECT_EQ(api.complete<VersionInfo>(cutPath, cut.uploadId, cutParts).number, 3);
    EXPECT_TRUE(fetch("GET", pageLink(p.id, *cut.versionId, "id=\"main\"")).body == readAll(file));
}

TEST_F(SiteTest, PartsLandInTheirPlacesInAnyOrder)
{
    ZelvoAPI api = signedIn();
    Project p = api.createProject("片", 25);
    auto file = randomFile("film.mp4", 4 * kPartSize + 1000); // five parts
    const std::string bytes = readAll(file);
    UploadStart start = startVersion(api, p.id, file);
    std::string path = versionPath(p.id, *start.versionId);
    std::string partUrl = "/api/zelvo" + path + "/part?uploadId=" + start.uploadId + "&part=";

    std::map<std::int64_t, std::string> etags;
    // Out of order, one part twice, and a part past the end the list leaves out.
    for (std::int64_t n : {5, 3, 1, 3, 4, 2, 6}) {
        // Part n starts at (n-1) * 65536. Part 5 starts at 262144 and substr cuts it to the
        // remaining 1000 bytes. Part 6 would start at 327680, past the end, where substr throws,
        // so it gets a body of its own.
        std::string body = n == 6 ? std::string(100, 'z') : bytes.substr((n - 1) * kPartSize, kPartSize);
        auto answer = fetch("PUT", partUrl + std::to_string(n), apiHeaders(), body);
        ASSERT_EQ(answer.status, 200) << answer.body;
        // Part 3 is sent twice, and the later answer's etag is the one kept.
        etags[n] = nlohmann::json::parse(answer.body)["etag"];
    }
    std::vector<PartDone> parts;
    // The list is put back in order and stops at 5. The comparison below then also shows that none
    // of part 6 ended up in the file.
    for (std::int64_t n = 1; n <= 5; ++n)
        parts.push_back({n, etags[n]});
    EXPECT_EQ(api.complete<VersionInfo>(path, start.uploadId, parts).number, 1);
    EXPECT_TRUE(fetch("GET", pageLink(p.id, *start.versionId, "id=\"main\"")).body == bytes) << "stored file differs";
    EXPECT_TRUE(emptyDir(uploadsDir(data())));
}

// Sends two different bodies for the same part at once and finds out, through complete, which of
// them the site kept. Either may win, but the recorded etag and the stored bytes must belong to
// the same one.
TEST_F(SiteTest, SimultaneousSendsOfOnePartStayConsistent)
{
    ZelvoAPI api = signedIn();
    Project p = api.createProject("片", 25);
    auto file = randomFile("film.mp4", 2 * kPartSize);
    const std::string bytes = readAll(file);
    // Read from the jar once, before the threads start, so that they share it only for reading.
    auto headers = apiHeaders();
    // Which request wins can change from run to run, so several rounds give both outcomes a
    // chance.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        UploadStart start = startVersion(api, p.id, file);
        std::string path = versionPath(p.id, *start.versionId);
        std::string partUrl = "/api/zelvo" + path + "/part?uploadId=" + start.uploadId + "&part=";
        // Part 1 twice at once with different bytes; part 2 as it should be.
        std::string a = bytes.substr(0, kPartSize);
        std::string b = a;
        // Changes a single byte, at 0, 1000 and so on up to 5000, all inside part 1. XOR with a
        // value other than zero always changes it.
        b[static_cast<std::size_t>(round) * 1000] ^= 0x55;
        HttpResponse ra, rb;
        std::thread ta([&] { ra = fetch("PUT", partUrl + "1", headers, a); });
        std::thread tb([&] { rb = fetch("PUT", partUrl + "1", headers, b); });
        // Each thread fills its own response, which may be read only after its join.
        ta.join();
        tb.join();
        ASSERT_EQ(ra.status, 200) << ra.body;
        ASSERT_EQ(rb.status, 200) << rb.body;
        auto second = fetch("PUT", partUrl + "2", headers, bytes.substr(kPartSize));
        ASSERT_EQ(second.status, 200) << second.body;
        std::string etagA = nlohmann::json::parse(ra.body)["etag"];
        std::string etagB = nlohmann::json::parse(rb.body)["etag"];
        std::string etag2 = nlohmann::json::parse(second.body)["etag"];
        // With equal etags, complete could not tell the two bodies apart and the rest would prove
        // nothing.
        ASSERT_NE(etagA, etagB);

        // Exactly one of the two is on record, and the file holds its bytes.
        auto completeWith = [&](const std::string& etag) {
            try {
                api.complete<VersionInfo>(path, start.uploadId, {{1, etag}, {2, etag2}});
                return 200;
            } catch (const APIError& e) {
                return e.status();
            }
        };
        // The site is asked with A's etag first. If B is on record, this attempt gets 400 and must
        // leave the upload open for the second try.
        int withA = completeWith(etagA);
        if (withA != 200) {
            EXPECT_EQ(withA, 400);
            EXPECT_EQ(completeWith(etagB), 200);
        }
        std::string expected = (withA == 200 ? a : b) + bytes.substr(kPartSize);
        EXPECT_TRUE(fetch("GET", pageLink(p.id, *start.versionId, "id=\"main\"")).body == expected);
    }
}

TEST_F(SiteTest, UnfinishedUploadsAreDroppedWhenOld)
{
    // Replaces the site from SetUp with one that drops unfinished uploads early; signing in comes
    // after, as the client needs the new address.
    start({"--drop-unfinished-after", "1"});
    ZelvoAPI api = signedIn();
    Project p = api.createProject("片", 25);
    auto file = randomFile("film.mp4", 2 * kPartSize);
    UploadStart done = startVersion(api, p.id, file);
    std::string donePath = versionPath(p.id, *done.versionId);
    api.complete<VersionInfo>(donePath, done.uploadId, api.uploadParts(file, donePath, done));
    UploadStart open = startVersion(api, p.id, file);
    std::string openPath = versionPath(p.id, *open.versionId);
    auto parts = api.uploadParts(file, openPath, open);
    ASSERT_FALSE(emptyDir(uploadsDir(data())));

    // Up to 100 waits of 100 ms, about ten seconds, for the site to drop the upload with no
    // request asking for it.
    for (int i = 0; i < 100 && !emptyDir(uploadsDir(data())); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(emptyDir(uploadsDir(data()))) << "the old upload's bytes are still there";
    auto late = fetch("PUT", "/api/zelvo" + openPath + "/part?uploadId=" + open.uploadId + "&part=1", apiHeaders(),
                      std::string("x"));
    // Not only the bytes are gone: the site no longer knows the upload either.
    EXPECT_EQ(late.status, 404);
    EXPECT_FALSE(std::filesystem::exists(data() / "media" / p.id / *open.versionId));
    // What was finished stays.
    EXPECT_TRUE(fetch("GET", pageLink(p.id, *done.versionId, "id=\"main\"")).body == readAll(file));
}

// Scripts bad answers for part requests and watches how often the client tries again. The answers
// are used up in order, one for each matching request. The * in a path stands for any stretch,
// slashes included, and the query is left out of the match.
TEST_F(SiteTest, ScriptedFaultsDriveTheClientRetry)
{
    ZelvoAPI api = signedIn();
    Project p = api.createProject("片", 25);
    auto file = randomFile("film.mp4", 2 * kPartSize);
    UploadStart start = startVersion(api, p.id, file);
    std::string path = versionPath(p.id, *start.versionId);

    // Every scripted fault is one failed attempt: six of them in a row end
    // the upload with the last one.
    fault({{"method", "PUT"},
           {"path", "/api/zelvo/projects/*/part"},
           {"answers",
            {{{"status", 503}},
             {{"drop", true}},
             {{"omitEtag", true}},
             {{"status", 429}},
             {{"status", 502}},
             {{"status", 500}, {"body", {{"error", "最后一次"}}}}}}});
    try {
        api.uploadParts(file, path, start);
        ADD_FAILURE() << "six failed attempts did not end the upload";
    } catch (const APIError& e) {
        // The sixth answer differs from the others in status and text, so seeing it here shows
        // that the client made all six attempts and reports the last.
        EXPECT_EQ(e.status(), 500);
        EXPECT_STREQ(e.what(), "最后一次");
    }

    // Fewer failures are retried away, and a slow answer is only slow.
    fault({{"method", "PUT"},
           {"path", "/api/zelvo/projects/*/part"},
           {"answers", {{{"drop", true}}, {{"omitEtag", true}}, {{"delayMs", 200}}}}});
    // Uses the upload that failed above, which is still open. An answer without its etag counts as
    // a failure although its status is fine; the delayed one succeeds.
    auto parts = api.uploadParts(file, path, start);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(api.complete<VersionInfo>(path, start.uploadId, parts).number, 1);
    EXPECT_TRUE(fetch("GET", pageLink(p.id, *start.versionId, "id=\"main\"")).body == readAll(file));

    // A 4xx other than 429 fails at once with the site's text.
    UploadStart next = startVersion(api, p.id, file);
    std::string path2 = versionPath(p.id, *next.versionId);
    fault({{"method", "PUT"},
           {"path", "*/part"},
           {"answers", {{{"status", 400}, {"body", {{"error", "坏分片"}}}}, {{"status", 500}}}}});
    try {
        api.uploadParts(file, path2, next);
        ADD_FAILURE() << "a 400 part answer was retried";
    } catch (const APIError& e) {
        // The script has a 500 waiting behind this 400; had the client tried again, it would have
        // met that instead.
        EXPECT_EQ(e.status(), 400);
        EXPECT_STREQ(e.what(), "坏分片");
    }
    // The 500 behind it was never asked for; it still waits in the script.
    auto plain = fetch("PUT", "/api/zelvo" + path2 + "/part?uploadId=" + next.uploadId + "&part=1", apiHeaders(),
                       std::string("x"));
    // This plain request gets the left-over answer, so the client sent just one part request
    // before giving up.
    EXPECT_EQ(plain.status, 500);
}
