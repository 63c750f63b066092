// `zelvo upload` ended in the middle (killed, terminal closed) and run again
// against zelvo-site: it goes on where it stopped, sends no acknowledged part
// again, and the site ends with one complete version equal to the source. A
// source changed between the runs starts afresh.
#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CliSiteFixture.h"
#include "support/MovieFixtures.h"
#include "support/RunProgram.h"
#include "update/Sha256.h"

using namespace zelvo;
using namespace zelvo::test;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

struct KillCase {
    const char* name;
    std::vector<std::string> options; // after FILE --project ID
    std::string file;                 // the upload under way when the kill lands
    std::size_t afterParts;           // … once this many of its parts are acknowledged
    int signal;
    int status;       // exit status of the ended run; -1: killed
    bool touchSource; // the film changes between the runs
    // A work file being made when the kill lands (the next rendition, made
    // while the file before it uploads); it is made again by the next run.
    std::string halfMade = {};
};

void PrintTo(const KillCase& c, std::ostream* out)
{
    *out << c.name;
}

const KillCase kCases[] = {
    {"RawKilled", {"--raw", "--quality", "none"}, "source", 3, SIGKILL, -1, false},
    {"RawTerminalClosed", {"--raw", "--quality", "none"}, "source", 2, SIGHUP, 129, false},
    {"SecondRenditionKilled", {"--raw", "--quality", "720,540"}, "q540.mp4", 2, SIGKILL, -1, false},
    {"SourceChanged", {"--raw", "--quality", "none"}, "source", 3, SIGTERM, 143, true},
    {"KilledWhileTheNextRenditionIsMade",
     {"--raw", "--quality", "720"},
     "source",
     3,
     SIGKILL,
     -1,
     false,
     "q720.mp4.part"},
};

class CliResumeBase : public CliSiteTest {
protected:
    // A 1080p film of a dozen parts; its 720p and 540p have several each.
    fs::path filmOfParts()
    {
        fs::path film = dir / "film.mp4";
        fs::copy_file(makeMovie(MovieSpec{
                          .width = 1920, .height = 1080, .duration = 2, .container = "mp4", .videoBitrate = "3M"}),
                      film);
        return film;
    }

    // The part after the first `parts` to `path` waits a moment, so that a
    // kill lands there, and is then refused as busy: the site keeps none of
    // its bytes, so the next run's first request for it is its first write.
    void slowPartAfter(const std::string& path, std::size_t parts)
    {
        Json answers = Json::array();
        for (std::size_t i = 0; i < parts; ++i)
            answers.push_back(Json::object());
        answers.push_back({{"delayMs", 1500}, {"status", 503}, {"body", {{"error", "busy"}}}});
        fault({{"method", "PUT"}, {"path", path}, {"answers", answers}});
    }

    // Runs `args` and sends `signal` once the upload of `file` has `parts`
    // acknowledged parts; the wait status.
    int endDuring(const std::vector<std::string>& args, const std::string& file, std::size_t parts, int signal,
                  const std::string& halfMade = {})
    {
        pid_t pid = spawn(args);
        EXPECT_GT(pid, 0);
        for (int i = 0; i < 1500; ++i) {
            Json j = journal();
            if (j.is_object() && j.contains("upload") && j["upload"]["file"] == file &&
                j["upload"]["parts"].size() >= parts && (halfMade.empty() || workFile(halfMade)))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, signal);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        // Let the site finish the part it was holding.
        std::this_thread::sleep_for(std::chrono::milliseconds(1700));
        return status;
    }

    // Whether a file of that name is in the work folder of the job.
    bool workFile(const std::string& name) const
    {
        std::error_code ec;
        for (auto& folder : fs::directory_iterator(work(), ec))
            if (fs::exists(folder.path() / name))
                return true;
        return false;
    }
};

class CliResume : public CliResumeBase, public ::testing::WithParamInterface<KillCase> {};

} // namespace

TEST_P(CliResume, ContinuesWhereItStopped)
{
    const KillCase& c = GetParam();
    const std::string projectId = signInWithProject();
    fs::path film = filmOfParts();
    std::vector<std::string> args{"upload", film.string(), "--project", projectId, "--name", "续传"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    slowPartAfter(c.file == "source" ? "*/part" : "*/renditions/540/part", c.afterParts);

    int status = endDuring(args, c.file, c.afterParts, c.signal, c.halfMade);
    if (c.status < 0) {
        EXPECT_TRUE(WIFSIGNALED(status));
    } else {
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status);
    }
    Json before = journal();
    ASSERT_TRUE(before.is_object()) << "no journal kept";
    const Json& upload = before["upload"];
    ASSERT_EQ(upload["file"], c.file);
    const std::size_t acknowledged = upload["parts"].size();
    ASSERT_GE(acknowledged, c.afterParts);
    const std::int64_t size = upload["size"], partSize = upload["partSize"];
    const std::size_t total = static_cast<std::size_t>((size + partSize - 1) / partSize);
    ASSERT_LT(acknowledged, total) << "the kill landed after the last part";
    if (!c.halfMade.empty()) {
        ASSERT_TRUE(workFile(c.halfMade)) << "the kill landed after the rendition was made";
        ASSERT_FALSE(workFile(c.halfMade.substr(0, c.halfMade.rfind(".part"))));
    }
    std::string versionPath = upload["path"];
    std::string earlierVersion = before.contains("version") ? before["version"]["id"].get<std::string>()
                                                            : versionPath.substr(versionPath.rfind('/') + 1);

    if (c.touchSource) {
        fs::last_write_time(film, fs::last_write_time(film) + std::chrono::hours(1));
    } else {
        // Tripwires: an acknowledged part sent again, a new version or a new
        // rendition would each fail the run.
        tripwireForKeptUpload(before);
        fault({{"method", "POST"},
               {"path", "*/versions"},
               {"answers", {{{"status", 409}, {"body", {{"error", "new version"}}}}}}});
        if (c.halfMade.empty())
            fault({{"method", "POST"},
                   {"path", "*/renditions"},
                   {"answers", {{{"status", 409}, {"body", {{"error", "new rendition"}}}}}}});
    }

    ProgramResult again = zelvo(args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("接着上次没传完的上传"), std::string::npos) << again.err;
    EXPECT_EQ(again.err.find("new rendition"), std::string::npos) << again.err;
    const std::string version = versionOf(again.out);
    if (c.touchSource) {
        EXPECT_NE(again.err.find("影片在上次上传之后改动过"), std::string::npos) << again.err;
        EXPECT_NE(version, earlierVersion);
    } else {
        EXPECT_EQ(version, earlierVersion);
    }

    // The stored main file is the source, byte for byte.
    std::string main = pageLink(projectId, version, "id=\"main\"");
    ASSERT_FALSE(main.empty());
    HttpResponse stored = fetch("GET", main);
    ASSERT_EQ(stored.status, 200);
    Sha256 digest;
    digest.update(stored.body);
    EXPECT_EQ(digest.hex(), sha256FileHex(film));
    if (!c.halfMade.empty()) {
        EXPECT_FALSE(pageLink(projectId, version, "data-quality=\"720\"").empty());
    }
    if (c.file != "source") {
        EXPECT_FALSE(pageLink(projectId, version, "data-quality=\"720\"").empty());
        EXPECT_FALSE(pageLink(projectId, version, "data-quality=\"540\"").empty());
    }

    // Nothing left behind: journal, work files, unfinished uploads on the site.
    EXPECT_TRUE(journal().is_null());
    EXPECT_TRUE(emptyDir(work()));
    EXPECT_TRUE(emptyDir(dir / "tmp"));
    EXPECT_TRUE(emptyDir(data() / "uploads")) << "an unfinished upload is left on the site";
}

// Making the next rendition while a file uploads changes nothing the site
// sees: the same requests in the same order as one step at a time.
TEST_F(CliResumeBase, OverlapKeepsTheSitesRequestOrder)
{
    const std::string projectId = signInWithProject();
    fs::path film = filmOfParts();
    auto requests = [&] {
        HttpResponse log = fetch("GET", "/__test/requests");
        std::vector<std::string> api;
        const std::regex version("/versions/[^/]+");
        for (const std::string& line : Json::parse(log.body).get<std::vector<std::string>>())
            if (line.find("/api/zelvo/projects/" + projectId + "/versions") != std::string::npos)
                api.push_back(std::regex_replace(line, version, "/versions/V"));
        return api;
    };
    std::vector<std::string> seen[2];
    for (bool oneStep : {true, false}) {
        std::size_t before = requests().size();
        // One connection: the parts' order is then the same in both runs.
        std::vector<std::string> args{"upload",    film.string(), "--project",     projectId,
                                      "--quality", "720,540",     "--connections", "1"};
        if (oneStep)
            args.push_back("--one-step-at-a-time");
        ProgramResult up = zelvo(args);
        ASSERT_EQ(up.status, 0) << up.err;
        std::vector<std::string> all = requests();
        seen[oneStep ? 0 : 1].assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
    EXPECT_GT(seen[0].size(), 10u);
    EXPECT_EQ(seen[1], seen[0]);
}

INSTANTIATE_TEST_SUITE_P(KillPoints, CliResume, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliResumeBase, UnfinishedListsAndDropsWithAnAbort)
{
    const std::string projectId = signInWithProject();
    fs::path film = filmOfParts();
    std::vector<std::string> args{"upload", film.string(), "--project", projectId, "--raw", "--quality", "none"};
    slowPartAfter("*/part", 2);
    endDuring(args, "source", 2, SIGTERM);

    ProgramResult list = zelvo({"unfinished"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out.rfind(film.string() + "\t" + projectId + "\tfilm\t", 0), 0u) << list.out;
    EXPECT_FALSE(emptyDir(data() / "uploads"));

    ProgramResult drop = zelvo({"unfinished", "--drop"});
    ASSERT_EQ(drop.status, 0) << drop.err;
    EXPECT_TRUE(journal().is_null());
    EXPECT_TRUE(emptyDir(work()));
    EXPECT_TRUE(emptyDir(data() / "uploads")) << "the upload was not aborted";
    EXPECT_EQ(zelvo({"unfinished"}).out, "");
}

// A run with other choices than the unfinished upload was made with stops
// before anything is sent or encoded, names each difference and --restart;
// with --restart the earlier upload is aborted and the new choices apply.
TEST_F(CliResumeBase, OtherChoicesStopBeforeAnythingIsSent)
{
    const std::string projectId = signInWithProject();
    fs::path film = filmOfParts();
    slowPartAfter("*/part", 2);
    endDuring({"upload", film.string(), "--project", projectId, "--raw", "--quality", "none"}, "source", 2, SIGTERM);
    Json before = journal();
    ASSERT_TRUE(before.is_object()) << "no journal kept";
    // Tripwire: the next request of any kind is answered 418, once.
    fault({{"method", "*"}, {"path", "*"}, {"answers", {{{"status", 418}, {"body", {{"error", "tripwire"}}}}}}});

    std::vector<std::string> other{"upload",    film.string(), "--project", projectId,
                                   "--quality", "540",         "--name",    "other"};
    ProgramResult refused = zelvo(other);
    EXPECT_EQ(refused.status, 2) << refused.err;
    for (const char* named : {"版本名：上次是“film”，这次是“other”", "清晰度：上次是不做其他清晰度，这次是540p",
                              "原画：上次是直接上传原文件，这次是转码后上传", "--restart"})
        EXPECT_NE(refused.err.find(named), std::string::npos) << refused.err;
    EXPECT_EQ(fetch("GET", "/api/zelvo/account/me", apiHeaders()).status, 418) << "the run sent a request";
    EXPECT_EQ(journal(), before);
    EXPECT_TRUE(emptyDir(work() / before["id"].get<std::string>())) << "the run encoded something";

    other[5] = "none"; // keeps the run short
    other.push_back("--restart");
    ProgramResult restarted = zelvo(other);
    ASSERT_EQ(restarted.status, 0) << restarted.err;
    EXPECT_TRUE(journal().is_null());
    EXPECT_TRUE(emptyDir(data() / "uploads")) << "the earlier upload was not aborted";
}

// The settings the tool shares with the window (site, e-mail) are private.
TEST_F(CliResumeBase, SettingsArePrivate)
{
    signInWithProject();
    const fs::path settings = dir / "home-config" / "Zelvo" / "ZelvoUploader.conf";
    ASSERT_TRUE(fs::exists(settings));
    EXPECT_EQ(fs::status(settings).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(settings.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}
