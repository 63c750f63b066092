/*
 * Runs complete upload jobs against a scripted fake site and checks what the site received, what
 * progress was told and what stayed on disk. The fixture points the temporary and cache folders at
 * its own directories, then its run helper probes a film and hands it to the job, while a recorder
 * collects the step events. Tests replace or queue replies before the job starts and read the
 * recorded requests after it returns. Later tests call the job with a journal, to cover resuming,
 * acknowledged bytes and work done in parallel. The last two exercise the journal store and its
 * work folders without running a job.
 */
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "job/Job.h"
#include "job/WorkFolder.h"
#include "media/Probe.h"
#include "support/FakeSitePaths.h"
#include "support/MovieFixtures.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

using namespace zelvo;
using namespace zelvo::test;
using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The upper-case container reaches the film's extension: the test of the untouched original
// expects 第一版.MOV, in that spelling. Changing the case here breaks that expectation.
MovieSpec clip(bool pcm = false)
{
    MovieSpec m;
    m.duration = 0.6;
    m.container = pcm ? "mov" : "MOV";
    m.pcmAudio = pcm;
    return m;
}

// Tests call this several times and compare the results by size and bytes, so repeated calls have
// to give the same film.
fs::path h264Mov()
{
    return makeMovie(clip());
}
// H.264 with PCM audio: fine in MOV, refused by the MP4 muxer.
fs::path pcmMov()
{
    return makeMovie(clip(true));
}

// A site that accepts everything, scripted per request where a test needs it.
class FakeSite {
public:
    // Sets the replies for a job in which nothing goes wrong. A test changes them afterwards: a
    // new handler for the same method and path takes over for good, while a queued reply is used
    // up by one request and the handler set here answers the next.
    FakeSite()
    {
        server.on("POST", kVersions, Reply::json(200, R"({"versionId":"v1","uploadId":"up-main","partSize":65536})"));
        server.on("POST", kVersion + "/complete", Reply::json(200, R"({"id":"v1","number":7})"));
        server.on("PUT", kVersion + "/poster", Reply{200, "", ""});
        server.on("POST", kVersion + "/abort", Reply::json(200, "{}"));
        // The upload id carries the quality, so 720 gets up-q720. An abort can then be checked
        // against the very upload it was meant for.
        server.on("POST", kVersion + "/renditions", [](const Recorded& r) {
            int q = Json::parse(r.body)["quality"];
            return Reply::json(200, R"({"uploadId":"up-q)" + std::to_string(q) + R"(","partSize":65536})");
        });
        // Each quality a test asks for needs its own part, complete and abort paths; a further
        // quality has to be added to this list before a job can upload it.
        for (int q : {1080, 720, 540}) {
            std::string path = kVersion + "/renditions/" + std::to_string(q);
            acceptParts(path);
            server.on("POST", path + "/complete", Reply::json(200, R"({"quality":)" + std::to_string(q) + "}"));
            server.on("POST", path + "/abort", Reply::json(200, "{}"));
        }
        acceptParts(kVersion);
    }

    // Takes the part number from whatever follows the last '=' in the request target, so the
    // number must be the last query value. A target ending in =3 is answered with partNumber 3 and
    // etag e3, which lets a test tell parts sent in this run from older ones.
    void acceptParts(const std::string& path)
    {
        server.on("PUT", path + "/part", [](const Recorded& r) {
            std::string n = r.target.substr(r.target.rfind('=') + 1);
            return Reply::json(200, R"({"partNumber":)" + n + R"(,"etag":"e)" + n + R"("})");
        });
    }

    // Gives the body of the latest matching request. With no such request it gives an empty
    // string, which Json::parse refuses by throwing, so a missing request fails the test that
    // parses it.
    std::string bodyOf(const std::string& method, const std::string& path) const
    {
        auto r = server.requests(method, path);
        return r.empty() ? std::string() : r.back().body;
    }

    // The bytes that arrived as parts for one upload path.
    std::string uploaded(const std::string& path) const
    {
        // Joins the bodies in the order the server lists them. The result equals the file only if
        // the parts came in order and once each: a part sent twice would be counted twice.
        std::string out;
        for (const Recorded& r : server.requests("PUT", path + "/part"))
            out += r.body;
        return out;
    }

    TestServer server;
};

// The job's progress steps, named as the command line names them.
struct Reports {
    // May be called from two threads at once, since a rendition made ahead reports beside the
    // upload. The label is built from locals first and the lock is held just for the append.
    void operator()(const JobEvent& e)
    {
        if (e.kind != JobEvent::Kind::Step)
            return;
        // The labels are compared literally by the tests, spaces included: the rewrap label has
        // none before the file, the other two have one.
        const std::string file = e.file == kMainFile ? "原画" : std::to_string(e.file) + "p";
        std::string stage;
        if (e.step == JobStep::Rewrap)
            stage = "整理" + file;
        else if (e.step == JobStep::Transcode)
            stage = "转码 " + file;
        else if (e.step == JobStep::Send)
            stage = "上传 " + file;
        else
            return; // starts, completions and the poster carry no fraction
        std::lock_guard lock(m);
        seen.emplace_back(stage, e.fraction);
    }
    // Folds neighbouring reports of one stage into a single entry: 上传 原画 at 0.2, 0.7 and 1.0 gives
    // one 上传 原画. A stage interrupted by another and then resumed appears again, so with two
    // threads reporting the list can hold repeats.
    std::vector<std::string> stages()
    {
        std::lock_guard lock(m);
        std::vector<std::string> out;
        for (auto& [s, f] : seen)
            if (out.empty() || out.back() != s)
                out.push_back(s);
        return out;
    }
    std::mutex m;
    // Every report with its fraction, unfolded. Tests read it without the lock, which is why they
    // do so after the job has returned.
    std::vector<std::pair<std::string, double>> seen;
};

// Opened as binary so that the comparison with the uploaded bytes sees no newline translation.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test its own folders, site and recorder, and makes clean-up part of every test: a job
// that leaves anything in the temporary or work folder fails at teardown, even if its own checks
// passed.
class Job : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both old values must be read before the variables are overwritten, or teardown would
        // restore the test's own folders.
        savedTmp_ = saved("TMPDIR");
        savedCache_ = saved("XDG_CACHE_HOME");
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    }
    void TearDown() override
    {
        // Checked here because the folders are deleted with the fixture's members soon after,
        // which would hide whatever was left behind.
        EXPECT_TRUE(fs::is_empty(tmp.path())) << "left behind in the temporary folder";
        // The work folder may be missing, as a job need not have made one, or present and empty.
        // Both count as tidy.
        auto work = cache / "zelvo-uploader" / "work";
        EXPECT_TRUE(!fs::exists(work) || fs::is_empty(work)) << "work folder left behind";
        restore("TMPDIR", savedTmp_);
        restore("XDG_CACHE_HOME", savedCache_);
    }
    // A variable that was not set is removed again instead of being set to an empty string, since
    // the two are different states.
    static void restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Copies the text at once: the pointer from getenv may stop being valid when setenv later
    // changes the same variable.
    static std::optional<std::string> saved(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    // Retries wait from a base of 1 ms, so a test that runs through every retry stays quick. The
    // cookie path lies in a folder of its own, outside those teardown expects to be empty.
    ZelvoAPI api() const
    {
        ZelvoAPI::Options o;
        o.cookies = std::make_shared<CookieStore>((jar / "cookies.txt").string());
        o.retryBase = 1ms;
        return ZelvoAPI(site.server.base(), o);
    }

    // Runs the job without a journal. Passing media info skips the probe, which lets a test make a
    // false claim about a film or use a file with nothing in it to probe.
    JobResult run(const fs::path& file, JobOptions opt, std::optional<MediaInfo> info = std::nullopt,
                  std::stop_token stop = {})
    {
        MediaInfo i = info ? *info : probe(file);
        // Passed by reference because the callback would otherwise be copied, and the reports
        // would gather in the copy instead of in the fixture.
        return runJob(api(), file, i, opt, std::ref(reports), stop);
    }

    TempDir tmp, cache, jar;
    FakeSite site;
    Reports reports;
    // No value means that the variable was not set before the test.
    std::optional<std::string> savedTmp_, savedCache_;
};

// Filled by position, so the order must follow the fields of JobOptions. With raw set the original
// goes up as it is; otherwise it is rewrapped or encoded first.
JobOptions options(std::vector<int> qualities = {}, bool raw = false)
{
    return {"p1", "第一版", qualities, raw};
}

} // namespace

TEST_F(Job, UntouchedOriginalIsAnnouncedByItsOwnExtension)
{
    JobResult r = run(h264Mov(), options({}, true));
    EXPECT_EQ(r.version, (VersionInfo{"v1", 7}));
    EXPECT_TRUE(r.failures.empty());

    Json start = Json::parse(site.bodyOf("POST", kVersions));
    MediaInfo info = probe(h264Mov());
    EXPECT_EQ(start["name"], "第一版.MOV");
    EXPECT_EQ(start["type"], "video/quicktime");
    EXPECT_EQ(start["size"], fs::file_size(h264Mov()));
    EXPECT_EQ(start["width"], info.width);
    EXPECT_EQ(start["height"], info.height);
    EXPECT_DOUBLE_EQ(start["duration"].get<double>(), info.duration);
    // Byte equality is the real proof that the film went up untouched; the announced name and size
    // alone would not show it.
    EXPECT_EQ(site.uploaded(kVersion), readAll(h264Mov()));
    EXPECT_EQ(reports.stages(), std::vector<std::string>{"上传 原画"});
    EXPECT_EQ(site.server.requests("PUT", kVersion + "/poster").size(), 1u);
    EXPECT_EQ(site.server.requests("PUT", kVersion + "/poster")[0].header("content-type"), "image/jpeg");
}

TEST_F(Job, RewrapsFirstWhenTheSourceAllowsIt)
{
    run(h264Mov(), options());
    ASSERT_FALSE(reports.seen.empty());
    EXPECT_EQ(reports.seen.front(), std::make_pair(std::string("整理原画"), 0.0));
    EXPECT_EQ(reports.stages(), (std::vector<std::string>{"整理原画", "上传 原画"}));
    Json start = Json::parse(site.bodyOf("POST", kVersions));
    EXPECT_EQ(start["name"], "第一版.mp4");
    EXPECT_EQ(start["type"], "video/mp4");
}

// A request tried again belongs to the step told last: the start of the
// version right after the rewrap, the start of a rendition after the poster.
TEST_F(Job, EachUploadStartIsToldBeforeItsRequest)
{
    // One 503 for each start request: the first try fails, the retry meets the normal reply, and
    // the job still succeeds with one retry noted per start.
    site.server.queue("POST", kVersions, Reply{503, "", ""});
    site.server.queue("POST", kVersion + "/renditions", Reply{503, "", ""});
    std::mutex m;
    std::pair<JobStep, int> last{JobStep::Prepare, kMainFile};
    std::vector<std::pair<JobStep, int>> retried;
    ZelvoAPI::Options o;
    o.cookies = std::make_shared<CookieStore>((jar / "cookies.txt").string());
    o.retryBase = 1ms;
    // Notes the step told last at the moment of the retry. Had the start been announced after its
    // request, the earlier step, such as the rewrap, would be recorded here instead.
    o.onRetry = [&](const RetryNotice&) {
        std::lock_guard lock(m);
        retried.push_back(last);
    };
    // The rendition made ahead reports from its own thread meanwhile.
    JobEventFn events = [&](const JobEvent& e) {
        // Transcode steps are left out because they can arrive from the other thread at any time
        // and would overwrite the step that belongs to the request.
        if (e.kind == JobEvent::Kind::Step && e.step != JobStep::Transcode) {
            std::lock_guard lock(m);
            last = {e.step, e.file};
        }
    };
    const fs::path film = h264Mov();
    JobResult r = runJob(ZelvoAPI(site.server.base(), o), film, probe(film), options({540}), events);
    EXPECT_EQ(r.renditions, std::vector<int>{540});
    EXPECT_EQ(retried, (std::vector<std::pair<JobStep, int>>{{JobStep::Start, kMainFile}, {JobStep::Start, 540}}));
}

TEST_F(Job, ReencodesWhenTheRewrapFails)
{
    MediaInfo info = probe(pcmMov());
    info.canRemux = true; // claims so, but MP4 cannot carry PCM
    run(pcmMov(), options(), info);
    // The failed rewrap stays in the list: it was reported before the muxer refused the audio, and
    // the encode follows it as a second attempt at the same file.
    EXPECT_EQ(reports.stages(), (std::vector<std::string>{"整理原画", "转码 原画", "上传 原画"}));
    for (auto& [stage, f] : reports.seen) {
        EXPECT_GE(f, 0.0);
        EXPECT_LE(f, 1.0);
    }
}

// The qualities are given as 720, 1080, 540 on purpose, so the descending order seen below has to
// come from the job and not from the caller.
TEST_F(Job, RenditionsLargestFirstWithTheirOwnStartsAndFailuresNoted)
{
    // 720: completion refused; 1080: start refused with 500 past every retry
    // (a job without a journal cannot keep it for later).
    site.server.on("POST", kVersion + "/renditions/720/complete", Reply::json(422, R"({"error":"清晰度不对"})"));
    site.server.on("POST", kVersion + "/renditions", [](const Recorded& r) {
        int q = Json::parse(r.body)["quality"];
        if (q == 1080)
            return Reply{500, "", ""};
        return Reply::json(200, R"({"uploadId":"up-q)" + std::to_string(q) + R"(","partSize":65536})");
    });
    // The poster is refused too, yet just two failures are expected below: a lost poster neither
    // ends the job nor is listed.
    site.server.on("PUT", kVersion + "/poster", Reply::json(500, R"({"error":"封面坏了"})"));

    JobResult r = run(h264Mov(), options({720, 1080, 540}));
    EXPECT_EQ(r.version, (VersionInfo{"v1", 7}));
    ASSERT_EQ(r.failures.size(), 2u);
    // A reply without an error text is described by its status; one with a text, as for 720, is
    // quoted in the site's own words.
    EXPECT_EQ(r.failures[0], "1080p：服务器返回 500");
    EXPECT_EQ(r.failures[1], "720p：清晰度不对");
    EXPECT_EQ(r.renditions, std::vector<int>{540});

    // The rendition made ahead reports beside the upload, so its transcode's
    // reports may come in several runs: the order of the renditions counts.
    std::vector<std::string> transcodes;
    // The rfind with position 0 is a test for the prefix. Upload reports are dropped before
    // neighbours are compared, so 转码 1080p, 上传 原画, 转码 1080p counts as one entry.
    for (const std::string& s : reports.stages())
        if (s.rfind("转码 ", 0) == 0 && (transcodes.empty() || transcodes.back() != s))
            transcodes.push_back(s);
    EXPECT_EQ(transcodes, (std::vector<std::string>{"转码 1080p", "转码 720p", "转码 540p"}));

    // The start for 1080 never returned an upload id, so there is nothing to abort. The 720 upload
    // had been opened, so it must be aborted once and by its own id.
    EXPECT_TRUE(site.server.requests("POST", kVersion + "/renditions/1080/abort").empty());
    auto aborts720 = site.server.requests("POST", kVersion + "/renditions/720/abort");
    ASSERT_EQ(aborts720.size(), 1u);
    EXPECT_EQ(Json::parse(aborts720[0].body), (Json{{"uploadId", "up-q720"}}));

    auto starts = site.server.requests("POST", kVersion + "/renditions");
    ASSERT_EQ(starts.size(), 8u); // 1080 tried six times, then 720 and 540
    Json s540 = Json::parse(starts.back().body);
    EXPECT_EQ(s540["quality"], 540);
    EXPECT_EQ(s540["width"], 320); // never enlarged: the transcoder's own size
    EXPECT_EQ(s540["height"], 180);
    // The size is announced before the parts are sent, so it has to match the finished file
    // exactly.
    EXPECT_EQ(s540["size"].get<std::int64_t>(),
              static_cast<std::int64_t>(site.uploaded(kVersion + "/renditions/540").size()));
    EXPECT_EQ(site.server.requests("POST", kVersion + "/renditions/540/complete").size(), 1u);
}

// With no version id in the reply there is no version to address, so the job must stop without
// sending an abort.
TEST_F(Job, VersionStartWithoutVersionIdFailsWithoutAbort)
{
    site.server.on("POST", kVersions, Reply::json(200, R"({"uploadId":"up-main","partSize":65536})"));
    try {
        run(h264Mov(), options({}, true));
        FAIL();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "服务器返回不完整");
    }
    EXPECT_TRUE(site.server.requests("POST", kVersion + "/abort").empty());
}

// A failed main file is fatal, unlike a failed rendition: the version is aborted once, the site's
// message reaches the caller, and no rendition is started on a version that no longer stands.
TEST_F(Job, MainUploadFailureAbortsAndEndsTheJob)
{
    site.server.on("PUT", kVersion + "/part", Reply::json(403, R"({"error":"没有权限"})"));
    try {
        run(h264Mov(), options({720}, true));
        FAIL();
    } catch (const APIError& e) {
        EXPECT_EQ(e.status(), 403);
        EXPECT_STREQ(e.what(), "没有权限");
    }
    EXPECT_EQ(site.server.requests("POST", kVersion + "/abort").size(), 1u);
    EXPECT_TRUE(site.server.requests("POST", kVersion + "/renditions").empty());
}

TEST_F(Job, EmptyFileIsAnnouncedWithSizeZeroAndCompletedWithNoParts)
{
    // The process id in the name keeps two test processes running at once from using the same
    // file.
    fs::path empty = tmp.path().parent_path() / ("zelvo-empty-" + std::to_string(::getpid()) + ".mov");
    std::ofstream(empty).close();
    // Filled in by hand so that run does not probe a file of zero bytes.
    MediaInfo info;
    info.duration = 1;
    info.width = 320;
    info.height = 180;
    JobResult r = run(empty, options({}, true), info);
    fs::remove(empty);
    EXPECT_EQ(r.version.number, 7);
    EXPECT_EQ(Json::parse(site.bodyOf("POST", kVersions))["size"], 0);
    // The parts must be sent as an empty array. A missing field would read as null here and fail
    // the comparison.
    EXPECT_EQ(Json::parse(site.bodyOf("POST", kVersion + "/complete"))["parts"], Json::array());
    EXPECT_TRUE(site.server.requests("PUT", kVersion + "/part").empty());
}

TEST_F(Job, CancelDuringSecondRenditionUploadAbortsItAndKeepsTheFirst)
{
    std::stop_source stop;
    // The 540 upload hangs until cancelled.
    site.server.on("PUT", kVersion + "/renditions/540/part", Reply{200, "{}", "application/json", {}, 30s});
    // Waits until the 540 part has reached the site before it cancels. As larger renditions go
    // first, 720 is complete by then, which makes the outcome below predictable.
    std::jthread watcher([&] {
        while (site.server.requests("PUT", kVersion + "/renditions/540/part").empty())
            std::this_thread::sleep_for(10ms);
        stop.request_stop();
    });
    auto begin = std::chrono::steady_clock::now();
    EXPECT_THROW(run(h264Mov(), options({540, 720}), std::nullopt, stop.get_token()), CancelledError);
    // The hanging reply takes 30 s, so ending within 20 s shows that the cancel broke off the
    // request instead of waiting for its answer.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
    EXPECT_EQ(site.server.requests("POST", kVersion + "/renditions/720/complete").size(), 1u);
    EXPECT_EQ(site.server.requests("POST", kVersion + "/renditions/540/abort").size(), 1u);
    EXPECT_TRUE(site.server.requests("POST", kVersion + "/renditions/540/complete").empty());
}

// An upload an earlier run left that cannot go on: the old upload is aborted,
// the user told in one line, and the file goes afresh as a new upload.
// The window's bar counts only what the site has acknowledged: the job says
// so at the start of each upload and after each answered part, and never
// more than the bytes it has reported as sent by then.
TEST_F(Job, AcknowledgedBytesFollowTheAnsweredParts)
{
    TempDir state, work;
    JournalStore store(state.path(), work.path());
    const fs::path film = h264Mov();
    const auto size = static_cast<std::int64_t>(fs::file_size(film));
    constexpr std::int64_t part = 8192;
    ASSERT_GT(size, 2 * part) << "the film must take several parts";
    // Queued in place of the usual start reply to bring the part size down from 65536 to 8192, so
    // that a small film takes several parts.
    site.server.queue(
        "POST", kVersions,
        Reply::json(200, R"({"versionId":"v1","uploadId":"up-main","partSize":)" + std::to_string(part) + "}"));
    Journal j = newJournal(api().base(), "lin@example.com", film, options({}, true));

    // The two lists run in step: sentThen[i] holds the bytes reported as sent when acked[i] was
    // told.
    std::vector<std::int64_t> acked, sentThen;
    std::int64_t sent = 0;
    JobHooks hooks;
    JobEventFn report = [&](const JobEvent& e) {
        if (e.kind == JobEvent::Kind::Acknowledged) {
            acked.push_back(e.bytes);
            sentThen.push_back(sent);
        } else if (e.kind == JobEvent::Kind::Step && e.step == JobStep::Send) {
            // The fraction covers the whole file, so it is turned back into bytes. Rounding
            // matters: plain truncation could land one byte short and fail the comparison with the
            // acknowledged count.
            sent = std::llround(e.fraction * static_cast<double>(size));
        }
    };
    runJob(api(), j, store, probe(film), report, {}, hooks);

    // For a film of 20000 bytes this gives 0, 8192, 16384, 20000. The strict comparison in the
    // loop keeps the end from being listed twice when the size is an exact multiple of the part.
    std::vector<std::int64_t> expected{0};
    for (std::int64_t at = part; at < size; at += part)
        expected.push_back(at);
    expected.push_back(size);
    EXPECT_EQ(acked, expected);
    for (std::size_t i = 0; i < acked.size(); ++i)
        EXPECT_LE(acked[i], sentThen[i]) << "part " << i;
}

TEST_F(Job, UnfinishedUploadThatCannotGoOnStartsAfresh)
{
    struct Case {
        const char* why;
        // Also picks what the old upload was sending: the film itself, or a produced main.mp4.
        bool raw;
        bool siteForgot;    // the site answers the first part 404
        bool sourceTouched; // the film changed since
        // The single notice the user should get for this case.
        JobNotice notice;
    } cases[] = {
        {"site forgot", true, true, false, JobNotice::UploadForgot},
        {"produced file missing", false, false, false, JobNotice::FileMissing},
        {"source changed", true, false, true, JobNotice::SourceChanged},
    };
    TempDir state, cache;
    JournalStore store(state.path(), cache.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new site per case, so the request counts below start from zero.
        FakeSite fresh;
        fs::path film = tmp.path().parent_path() / ("zelvo-resume-" + std::to_string(::getpid()) + ".mov");
        fs::copy_file(h264Mov(), film, fs::copy_options::overwrite_existing);
        ZelvoAPI::Options o;
        o.cookies = std::make_shared<CookieStore>((jar / "cookies.txt").string());
        o.retryBase = 1ms;
        ZelvoAPI api(fresh.server.base(), o);

        Journal j = newJournal(api.base(), "lin@example.com", film, options({}, c.raw));
        // Pretends that an earlier run stopped after part 1 of upload up-old. In the produced-file
        // case main.mp4 is named but never put in the work folder, and that absence is what stops
        // the upload from going on.
        j.upload = UploadInProgress{c.raw ? "source" : "main.mp4",
                                    "/projects/p1/versions/v1",
                                    "up-old",
                                    4096,
                                    c.raw ? static_cast<std::int64_t>(fs::file_size(film)) : 1000,
                                    0,
                                    0,
                                    {PartDone{1, "old1"}}};
        // Shifts the recorded time instead of the film's own, so the two no longer agree although
        // the film itself is unchanged.
        if (c.sourceTouched)
            j.sourceMtime -= 1000000000;
        store.save(j);
        // Queued, so just the first part request, the one for the old upload, gets the 404. Parts
        // of the new upload meet the normal replies.
        if (c.siteForgot)
            fresh.server.queue("PUT", kVersion + "/part", Reply::json(404, R"({"error":"没有这个上传"})"));

        std::vector<JobNotice> notices;
        JobEventFn events = [&](const JobEvent& e) {
            if (e.kind == JobEvent::Kind::Notice)
                notices.push_back(e.notice);
        };
        JobResult r = runJob(api, j, store, probe(film), events, {}, JobHooks{});
        fs::remove(film);

        EXPECT_EQ(r.version, (VersionInfo{"v1", 7}));
        EXPECT_EQ(notices, std::vector<JobNotice>{c.notice});
        auto aborts = fresh.server.requests("POST", kVersion + "/abort");
        ASSERT_EQ(aborts.size(), 1u);
        EXPECT_EQ(Json::parse(aborts[0].body)["uploadId"], "up-old");
        EXPECT_EQ(fresh.server.requests("POST", kVersions).size(), 1u);
        Json parts = Json::parse(fresh.bodyOf("POST", kVersion + "/complete"))["parts"];
        ASSERT_FALSE(parts.empty());
        // The etag is e1 and not old1: part 1 was sent again, and nothing from the old upload was
        // carried into the new one.
        EXPECT_EQ(parts[0], (Json{{"partNumber", 1}, {"etag", "e1"}}));
        // A finished job leaves no journal, so the next case starts with an empty store.
        EXPECT_TRUE(store.list().empty());
        EXPECT_TRUE(!fs::exists(store.work()) || fs::is_empty(store.work()));
    }
}

// While the main file uploads, the first rendition is made, unless the disk
// has no room for a second file or the user asked for one step at a time.
TEST_F(Job, NextRenditionIsMadeWhileAFileUploadsWhenThereIsRoomForIt)
{
    struct Case {
        const char* why;
        bool oneStep;
        // The free space the job is told of, in bytes; no value stands for a disk that could not
        // be measured, which must be treated like a full one.
        std::optional<std::uintmax_t> free;
        bool ahead;
    } cases[] = {
        {"room for both", false, std::uintmax_t(1) << 40, true},
        {"room for one", false, 200'000, false},
        {"free space unknown", false, std::nullopt, false},
        {"one step at a time", true, std::uintmax_t(1) << 40, false},
    };
    TempDir state, work;
    JournalStore store(state.path(), work.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FakeSite fresh;
        // The main file's part is answered late: time enough to make 720p.
        Reply slow = Reply::json(200, R"({"partNumber":1,"etag":"e1"})");
        slow.delay = 2s;
        fresh.server.queue("PUT", kVersion + "/part", slow);
        ZelvoAPI::Options o;
        o.cookies = std::make_shared<CookieStore>((jar / "cookies.txt").string());
        ZelvoAPI api(fresh.server.base(), o);

        // Atomic because the transcode may report from a different thread than the one running the
        // job.
        std::atomic<bool> madeDuringMain = false;
        JobEventFn report = [&](const JobEvent& e) {
            // A 720 transcode report counts as made ahead only while the site has had no complete
            // request for the main file.
            if (e.kind == JobEvent::Kind::Step && e.step == JobStep::Transcode && e.file == 720 &&
                fresh.server.requests("POST", kVersion + "/complete").empty())
                madeDuringMain = true;
        };
        JobHooks hooks;
        hooks.oneStepAtATime = c.oneStep;
        // Stands in for measuring the real disk, so the outcome does not depend on the machine
        // running the test.
        hooks.freeSpace = [&](const fs::path&) { return c.free; };
        Journal j = newJournal(api.base(), "lin@example.com", h264Mov(), options({720, 540}, true));
        JobResult r = runJob(api, j, store, probe(h264Mov()), report, {}, hooks);

        EXPECT_EQ(madeDuringMain, c.ahead);
        // Both renditions must arrive in every case: lack of room changes when they are made, not
        // whether.
        EXPECT_EQ(r.renditions, (std::vector<int>{720, 540}));
        EXPECT_TRUE(r.failures.empty());
        EXPECT_TRUE(!fs::exists(store.work()) || fs::is_empty(store.work()));
    }
}

// A film whose name is not UTF-8 (or holds '%') is kept byte for byte, and
// the journal is private.
TEST(JournalStore, KeepsAnyFileNameAndIsPrivate)
{
    TempDir state, cache;
    JournalStore store(state.path(), cache.path());
    Journal j = JournalStore::fresh();
    // The bytes FF and FE can never occur in valid UTF-8. The space after them also ends the hex
    // escape, which would otherwise swallow any hex digit that followed.
    j.source = "/films/100%\xFF\xFE 夜.mov";
    j.upload = UploadInProgress{"source", "/projects/p/versions/v", "u-1", 4096, 10000, 0, 0, {PartDone{1, "e1"}}};
    store.save(j);
    std::vector<Journal> back = store.list();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].source, j.source);
    EXPECT_EQ(back[0].upload->parts, j.upload->parts);
    // Masks out everything but the permission bits, so the comparison is exact: one extra bit for
    // group or others fails it.
    auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    EXPECT_EQ(mode(store.journals()), fs::perms::owner_all);
    EXPECT_EQ(mode(store.journals() / (j.id + ".json")), fs::perms::owner_read | fs::perms::owner_write);
    // The temporary WorkFolder makes the folder and lives until the end of this expression, long
    // enough for its mode to be read.
    EXPECT_EQ(mode(WorkFolder(store.workFolder(j)).path()), fs::perms::owner_all);
    // Removing a journal has to take its work folder along, as the two checks below show.
    store.remove(j);
    EXPECT_TRUE(store.list().empty());
    EXPECT_FALSE(fs::exists(store.work() / j.id));
}

// A job running in another window or terminal holds its work folder: its
// journal is not offered, swept or continued a second time meanwhile.
TEST(JournalStore, RunningJobIsNeitherOfferedNorSweptNorRunTwice)
{
    TempDir state, cache;
    JournalStore store(state.path(), cache.path());
    Journal running = JournalStore::fresh();
    store.save(running);
    Journal starting = JournalStore::fresh(); // folder made, journal not yet saved
    {
        // These two objects stand for running jobs: as long as they live, their folders are held,
        // even against a second taker in the same process.
        WorkFolder held(store.workFolder(running));
        WorkFolder early(store.workFolder(starting));
        EXPECT_TRUE(store.list().empty());
        EXPECT_THROW(WorkFolder(store.workFolder(running)), AppError);
        store.sweep();
        EXPECT_TRUE(fs::exists(store.journals() / (running.id + ".json")));
        EXPECT_TRUE(fs::exists(store.work() / running.id));
        EXPECT_TRUE(fs::exists(store.work() / starting.id));
        // Without keep the folders would go when the objects are destroyed at the end of this
        // block. Kept, they look like those of a job that ended halfway.
        held.keep();
        early.keep();
    }
    // Once that job has ended (however it ended) it can be continued.
    ASSERT_EQ(store.list().size(), 1u);
    EXPECT_EQ(store.list()[0].id, running.id);
    // Now that nobody holds it, the folder without a journal is swept: no journal means that
    // nothing could ever continue it.
    store.sweep();
    EXPECT_FALSE(fs::exists(store.work() / starting.id));
}
