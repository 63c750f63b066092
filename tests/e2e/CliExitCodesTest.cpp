// What `zelvo upload` says and how it exits, against the in-process server:
// a script must be able to tell a full result from a partial one, refusals
// must come before anything is encoded or sent, retries must show, and a
// cancel after the version was made must still name it.
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/FakeSitePaths.h"
#include "support/MovieFixtures.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

using namespace zelvo::test;
using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The lowest rung the tests ask for, below the version's own path. The 540 here must agree with
// the "quality":540 the server answers and with the 540p that the expected messages name.
const std::string kRendition = kVersion + "/renditions/540";

// A site with the project "p1" that accepts everything; cases change parts.
struct FakeSite {
    // Sets a standing answer for each call of a successful upload. A case calls on() again for a
    // route to change its answer, or queue() to put single answers in front of it, so defaults
    // must be set here, before any script runs.
    FakeSite()
    {
        server.on("GET", kApi + "/projects", Reply::json(200, R"([{"id":"p1","title":"样片","fps":24}])"));
        server.on("POST", kVersions, Reply::json(200, R"({"versionId":"v1","uploadId":"up-main","partSize":65536})"));
        // The number 7 comes back as "V7" in the messages the cases expect, and the id v1 as
        // "?v=v1" in the printed address.
        server.on("POST", kVersion + "/complete", Reply::json(200, R"({"id":"v1","number":7})"));
        server.on("PUT", kVersion + "/poster", Reply{200, "", ""});
        server.on("POST", kVersion + "/renditions", Reply::json(200, R"({"uploadId":"up-540","partSize":65536})"));
        server.on("POST", kRendition + "/complete", Reply::json(200, R"({"quality":540})"));
        // The main file and the rendition are each uploaded in parts under their own path, so both
        // need an abort and a part route.
        for (const std::string& path : {kVersion, kRendition}) {
            server.on("POST", path + "/abort", Reply::json(200, "{}"));
            // The part number is whatever follows the last '=' of the request target: a target
            // ending in "=3" is answered with {"partNumber":3,"etag":"e3"}. It goes into the JSON
            // unquoted, so the number must be the last thing in the query.
            server.on("PUT", path + "/part", [](const Recorded& r) {
                std::string n = r.target.substr(r.target.rfind('=') + 1);
                return Reply::json(200, R"({"partNumber":)" + n + R"(,"etag":"e)" + n + R"("})");
            });
        }
    }
    // Keeps the requests it received; the checks read them to see what was sent and, above all,
    // what was not.
    TestServer server;
};

// Offers no rendition (short side 180).
fs::path tinyClip()
{
    return makeMovie(MovieSpec{});
}

// 720p: offers 540p only.
fs::path clip720()
{
    MovieSpec m;
    m.width = 1280;
    m.height = 720;
    m.duration = 0.5;
    return makeMovie(m);
}

// Fixture for running the real tool as a child process: command() builds the argument list,
// runProgram() runs it, and the test then looks at exit status, both outputs and the requests the
// FakeSite recorded. The folder lives as long as one test, so the cases of a table share settings
// and state, while each brings its own site.
class CliExit : public ::testing::Test {
protected:
    // The tool with its own settings, cookie jar and temporary folder.
    std::vector<std::string> command(const FakeSite& site, const std::vector<std::string>& args,
                                     const std::vector<std::string>& env = {}) const
    {
        // Run through env(1), so the settings reach the child without changing the test's own
        // environment. The small retry base keeps repeated attempts within hundredths of a second.
        std::vector<std::string> argv{"env",
                                      "XDG_DATA_HOME=" + (home / "data").string(),
                                      "XDG_CONFIG_HOME=" + (home / "config").string(),
                                      "XDG_STATE_HOME=" + (home / "state").string(),
                                      "XDG_CACHE_HOME=" + (home / "cache").string(),
                                      "TMPDIR=" + tmp().string(),
                                      "ZELVO_RETRY_BASE=0.01"};
        // After the defaults, because env takes assignments in order and the last one of a name
        // wins; this is how a case replaces XDG_STATE_HOME. They must also stand before the
        // program path, which ends the list of assignments.
        argv.insert(argv.end(), env.begin(), env.end());
        argv.insert(argv.end(), {ZELVO_CLI_PATH, "--site", site.server.base()});
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    fs::path tmp() const
    {
        // Created on every call, since is_empty() throws on a folder that does not exist; a folder
        // already there is left as it is.
        fs::create_directories(home / "tmp");
        return home / "tmp";
    }
    TempDir home;
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// Runs one upload per row and compares everything a script could see. The statuses form a scale: 0
// when all was made, 3 when the version exists but a rendition failed, 2 when the request itself
// is refused, 1 when something else stopped the upload before a version was made.
TEST_F(CliExit, ExitStatusAndMessagesTellWhatWasMade)
{
    // The bytes FF and FE never occur in UTF-8. Each is expected to reach the server as one
    // replacement character (EF BF BD), so the upload works although JSON cannot carry the raw
    // name.
    const fs::path oddName = home / "clip\xff\xfe.mov"; // not UTF-8
    fs::copy_file(tinyClip(), oddName);
    const fs::path notAFilm = home / "notes.mov";
    // The right extension with contents that are no film, so the refusal has to come from opening
    // the file, not from its name.
    std::ofstream(notAFilm) << std::string(4096, 'x');
    // A path below a regular file cannot be created, whatever the user's rights, so this case also
    // fails as expected when run as root.
    const fs::path stateFile = home / "state-file"; // where the state folder should be
    std::ofstream(stateFile) << "x";
    // Only the end of the address, as the server's base differs from run to run. The newline makes
    // it the last thing on stdout.
    const std::string address = "/zelvo/p/p1?v=v1\n";

    struct Case {
        std::string name;
        fs::path file;
        std::vector<std::string> args;
        // Runs before the tool starts; left empty, the site accepts everything.
        std::function<void(TestServer&)> script; // changes to the accepting site
        int status;
        std::vector<std::string> says; // on stderr
        std::vector<std::string> neverSays;
        std::function<void(const TestServer&, const ProgramResult&)> check;
        // Has a default so that only the row that needs an extra variable has to name it.
        std::vector<std::string> env = {};
    };
    // Stricter than "no upload started": not even the list of projects may have been asked for.
    const auto nothingSent = [](const TestServer& s, const ProgramResult&) { EXPECT_TRUE(s.requests().empty()); };
    const auto printsAddress = [&](const TestServer&, const ProgramResult& r) {
        EXPECT_TRUE(r.out.ends_with(address)) << r.out;
    };
    const Case cases[] = {
        {"everything made",
         clip720(),
         {"--raw", "--quality", "540"},
         {},
         0,
         {"V7 上传完成\n"},
         {"没做成"},
         printsAddress},
        {"a failed rendition",
         clip720(),
         {"--raw", "--quality", "540"},
         [](TestServer& s) {
             // An empty body leaves the tool only the status to report, hence "服务器返回 422". By then
             // the main file is complete, so the address is still printed and the exit status is
             // 3.
             s.on("POST", kVersion + "/renditions", Reply{422, "", ""});
         },
         3,
         {"540p：服务器返回 422\n", "V7 上传完成，1 个清晰度没做成\n"},
         {},
         printsAddress},
        {"quality above the source",
         clip720(),
         {"--quality", "1080,720"},
         {},
         2,
         {"这个文件做不了 1080p、720p（它能做 540p）"},
         {"整理原画", "转码"},
         nothingSent},
        {"quality off the ladder",
         tinyClip(),
         {"--quality", "480"},
         {},
         2,
         {"做不了 480p", "--quality none"},
         {},
         nothingSent},
        {"quality that is no number", tinyClip(), {"--quality", "high"}, {}, 2, {"清晰度不对：high"}, {}, nothingSent},
        {"project missing",
         tinyClip(),
         {"--quality", "none"},
         [](TestServer& s) { s.on("GET", kApi + "/projects", Reply::json(200, "[]")); },
         1,
         {"没有这个项目：p1"},
         {"整理原画", "转码", "上传"},
         [](const TestServer& s, const ProgramResult&) {
             EXPECT_EQ(s.requests().size(), 1u); // the projects call alone
         }},
        {"part retried",
         tinyClip(),
         {"--raw", "--quality", "none"},
         [](TestServer& s) {
             // Queued answers are used once each, in order: the first attempt gets 503, the second
             // 429, and the third falls through to the standing 200. The waits expected between
             // them are 0.01 and then 0.04 seconds.
             s.queue("PUT", kVersion + "/part", Reply{503, "", ""});
             s.queue("PUT", kVersion + "/part", Reply::json(429, R"({"error":"慢一点"})"));
         },
         0,
         {"上传 原画：第 1 块第 1 次没成功（服务器返回 503），0.01 秒后第 2 次尝试（最多 6 次）",
          "第 1 块第 2 次没成功（慢一点，HTTP 429），0.04 秒后第 3 次尝试", "V7 上传完成"},
         {},
         printsAddress},
        {"name that is not UTF-8 (a surrogate)",
         tinyClip(),
         {"--name", "片\xED\xA0\x80", "--quality", "none"},
         {},
         2,
         {"版本名不是有效的 UTF-8 文字"},
         {"json", "exception"},
         nothingSent},
        {"file name that is not UTF-8",
         oddName,
         {"--raw", "--quality", "none"},
         {},
         0,
         {"--name", "V7 上传完成"},
         {"json", "exception"},
         [](const TestServer& s, const ProgramResult&) {
             // The size is asserted before start[0] is read, so a missing request ends the check
             // instead of indexing an empty list.
             auto start = s.requests("POST", kVersions);
             ASSERT_EQ(start.size(), 1u);
             EXPECT_EQ(Json::parse(start[0].body)["name"], "clip\xEF\xBF\xBD\xEF\xBF\xBD.mov");
         }},
        {"unknown option", tinyClip(), {"--fast"}, {}, 2, {"usage: "}, {}, nothingSent},
        {"state folder unwritable",
         tinyClip(),
         {"--raw", "--quality", "none"},
         {},
         1,
         {"读写文件失败：" + stateFile.string(), "路径中有一段不是文件夹"},
         {"已保留"},
         [](const TestServer& s, const ProgramResult&) { EXPECT_TRUE(s.requests("POST", kVersions).empty()); },
         {"XDG_STATE_HOME=" + stateFile.string()}},
        {"not a film", notAFilm, {}, {}, 1, {"无法打开这个影片（文件损坏，或不是影片）"}, {"Invalid"}, nothingSent},
        {"network gone before anything was kept",
         tinyClip(),
         {"--quality", "none"},
         [](TestServer& s) {
             // The failure hits the first call, before a version is started, so there is nothing
             // to continue later and the message must not claim that something was kept.
             s.on("GET", kApi + "/projects", Reply{200, "", "", {}, 0ms, true});
         },
         1,
         {"网络连接中断了"},
         {"已保留"},
         {}},
        {"signed out",
         tinyClip(),
         {"--quality", "none"},
         [](TestServer& s) { s.on("GET", kApi + "/projects", Reply::json(401, R"({"error":"请先登录"})")); },
         1,
         {"请先登录"},
         {"整理原画"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new site per row, so changed routes and recorded requests do not carry over to the
        // next one.
        FakeSite site;
        if (c.script)
            c.script(site.server);
        std::vector<std::string> args{"upload", c.file.string(), "--project", "p1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramResult r = runProgram(command(site, args, c.env));
        EXPECT_EQ(r.status, c.status) << r.err;
        // Plain substring search on stderr. A newline in the expected text pins the end of the
        // line: "V7 上传完成\n" does not match "V7 上传完成，1 个清晰度没做成".
        for (const std::string& text : c.says)
            EXPECT_TRUE(contains(r.err, text)) << "missing \"" << text << "\" in:\n" << r.err;
        for (const std::string& text : c.neverSays)
            EXPECT_FALSE(contains(r.err, text)) << "unexpected \"" << text << "\" in:\n" << r.err;
        // Only 0 and 3 mean that a version exists. With any other status stdout must stay empty,
        // so a script cannot take an error for an address.
        if (c.status != 0 && c.status != 3) {
            EXPECT_EQ(r.out, "");
        }
        if (c.check)
            c.check(site.server, r);
        // Checked for every row, failures and refusals included. The folder is shared, so
        // something left by one row would show up in the later ones too.
        EXPECT_TRUE(fs::is_empty(tmp())) << "work folder left behind";
    }
}

TEST_F(CliExit, JsonOutputsOneObjectForScripts)
{
    FakeSite site;
    // The rendition fails at its last step, after its parts were accepted. This answer has an
    // error text, which is expected in the failure entry in place of the bare status.
    site.server.on("POST", kRendition + "/complete", Reply::json(422, R"({"error":"清晰度不对"})"));
    ProgramResult up = runProgram(
        command(site, {"upload", clip720().string(), "--project", "p1", "--raw", "--quality", "540", "--json"}));
    ASSERT_EQ(up.status, 3) << up.err;
    // Parsing the whole of stdout also proves that it is a single object, as the parser throws on
    // anything after it.
    Json out = Json::parse(up.out);
    EXPECT_EQ(out["versionId"], "v1");
    EXPECT_EQ(out["number"], 7);
    EXPECT_EQ(out["address"], site.server.base() + "/zelvo/p/p1?v=v1");
    // The list must be there even when nothing was made: a missing key would read as null, which
    // is not equal to an empty array.
    EXPECT_EQ(out["renditions"], Json::array());
    ASSERT_EQ(out["failures"].size(), 1u);
    EXPECT_EQ(out["failures"][0], "540p：清晰度不对");
    EXPECT_EQ(out["cancelled"], false);

    ProgramResult projects = runProgram(command(site, {"projects", "--json"}));
    ASSERT_EQ(projects.status, 0) << projects.err;
    // Compared as parsed values, so key order and spacing do not matter, and the 24 the server
    // sent equals the 24.0 here.
    EXPECT_EQ(Json::parse(projects.out), Json::parse(R"({"projects":[{"id":"p1","title":"样片","fps":24.0}]})"));

    site.server.on("GET", kApi + "/account/me", Reply::json(200, R"({"user":null})"));
    ProgramResult who = runProgram(command(site, {"whoami", "--json"}));
    // Being signed out is a failing status, yet the JSON object is still printed, unlike a failed
    // upload, which leaves stdout empty.
    EXPECT_EQ(who.status, 1);
    EXPECT_EQ(Json::parse(who.out), Json::parse(R"({"signedIn":false})"));

    ProgramResult probe = runProgram(command(site, {"probe", clip720().string(), "--json"}));
    ASSERT_EQ(probe.status, 0) << probe.err;
    Json info = Json::parse(probe.out);
    EXPECT_EQ(info["width"], 1280);
    EXPECT_EQ(info["qualities"], Json::array({540}));
}

// Ctrl-C once the version exists still prints its address and names the
// renditions not made, in any step, the poster included; a second Ctrl-C
// does not wait for a hanging abort.
TEST_F(CliExit, InterruptsAfterTheVersionAndTwiceInARow)
{
    struct Case {
        std::string name;
        std::string hanging; // interrupted while this PUT is sent
        std::string quality;
        bool abortHangs; // and the abort that follows hangs
        std::vector<std::string> says;
        std::string out;
        std::size_t aborts; // sent for the upload under way
    };
    // The number of aborts follows from what is under way: a rendition's parts or the main file's
    // parts need one, while the poster is a single PUT with no upload to abort.
    const Case cases[] = {
        {"after the main file",
         kRendition + "/part",
         "540",
         false,
         {"已取消，没有做：540p\n", "V7 已上传（其余已取消）\n"},
         "/zelvo/p/p1?v=v1\n",
         1},
        {"in the poster step",
         kVersion + "/poster",
         "none",
         false,
         {"V7 已上传（其余已取消）\n"},
         "/zelvo/p/p1?v=v1\n",
         0},
        {"twice while the abort hangs", kVersion + "/part", "540", true, {"再按一次 Ctrl-C", "已中断"}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSite site;
        // Drops the last segment to get the path the abort belongs to: ".../renditions/540/part"
        // gives ".../renditions/540", and ".../poster" gives the version's own path.
        const std::string upload = c.hanging.substr(0, c.hanging.rfind('/'));
        // The 20 seconds are twice the limit checked below, so a run that waits for this answer
        // cannot pass.
        site.server.on("PUT", c.hanging, Reply{200, "{}", "application/json", {}, 20s});
        if (c.abortHangs)
            site.server.on("POST", upload + "/abort", Reply{200, "{}", "application/json", {}, 20s});
        const fs::path pidFile = home / "pid";
        // The folder is shared by the rows; a pid left by the previous one could be read and
        // signalled in place of the new process.
        fs::remove(pidFile);
        // The shell writes its own pid and then becomes the command by exec, which keeps the pid.
        // env does the same, so the file names the tool itself and the signal does not stop at a
        // wrapper.
        std::vector<std::string> argv{"sh", "-c", "echo $$ > \"$0\"; exec \"$@\"", pidFile.string()};
        for (const std::string& a :
             command(site, {"upload", clip720().string(), "--project", "p1", "--raw", "--quality", c.quality}))
            argv.push_back(a);
        ProgramResult r;
        // runProgram() returns only when the tool has ended, so it needs its own thread while this
        // one sends the signals. r belongs to that thread until join().
        std::thread run([&] { r = runProgram(argv); });

        auto waitFor = [&](const std::string& method, const std::string& path) {
            // Looks up to 600 times, 20 ms apart, about 12 seconds in all. The request counts as
            // soon as the server has recorded it, while its answer is still held back.
            for (int i = 0; i < 600 && site.server.requests(method, path).empty(); ++i)
                std::this_thread::sleep_for(20ms);
            return !site.server.requests(method, path).empty();
        };
        bool hanging = waitFor("PUT", c.hanging);
        // Stays 0 if the file cannot be read. The check below matters, since kill() with pid 0
        // would signal the test's own process group.
        pid_t pid = 0;
        std::ifstream(pidFile) >> pid;
        if (hanging && pid > 0) {
            const auto begin = std::chrono::steady_clock::now();
            ::kill(pid, SIGINT);
            if (c.abortHangs) {
                // The second signal waits until the abort has arrived. Sent back to back, two
                // SIGINTs could merge into one, and the hanging abort would not be tested. This is
                // EXPECT, not ASSERT: returning with the thread unjoined would end the whole test
                // program.
                EXPECT_TRUE(waitFor("POST", upload + "/abort"));
                ::kill(pid, SIGINT);
            }
            run.join();
            EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
        } else {
            // The thread must be joined on this path too, although no signal was sent and the tool
            // ends by itself.
            run.join();
            ADD_FAILURE() << "the upload never reached " << c.hanging;
        }
        // 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
        EXPECT_EQ(r.status, 130) << r.err;
        for (const std::string& text : c.says)
            EXPECT_TRUE(contains(r.err, text)) << "missing \"" << text << "\" in:\n" << r.err;
        // "上传完成" is kept for an upload that ran to its end; a cancelled one says "已上传" instead.
        EXPECT_FALSE(contains(r.err, "上传完成")) << r.err;
        EXPECT_TRUE(r.out.ends_with(c.out)) << r.out;
        EXPECT_EQ(site.server.requests("POST", upload + "/abort").size(), c.aborts);
    }
}

// Calls the completion function directly in a bash of its own, with the COMP_ variables filled in
// as readline would, and compares the complete list of offers.
TEST(CliCompletion, CompletesCommandsAndOptions)
{
    struct Case {
        std::string line; // words typed, the last one being completed
        std::string offers;
    };
    const Case cases[] = {
        {"zelvo up", "upload"},
        {"zelvo --site http://127.0.0.1:1 pro", "probe projects"},
        {"zelvo --site=http://127.0.0.1:1 up", "upload"},
        {"zelvo upload film.mov --qu", "--quality"},
        {"zelvo upload --site http://127.0.0.1:1 film.mov --qu", "--quality"},
        {"zelvo upload film.mov --quality n", "none"},
        {"zelvo probe --js", "--json"},
        {"zelvo projects --", "--help --json --site"},
        {"zelvo --ver", "--version"},
        {"zelvo watch export --se", "--settle"},
    };
    // As bash hands the words over: readline breaks them at ':' and '=' too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ProgramResult r = runProgram({"bash", "-c",
                                      "source /usr/share/bash-completion/bash_completion; source \"$0\"; "
                                      "read -ra COMP_WORDS <<< \"$(sed 's/\\([:=]\\)/ \\1 /g' <<< \"$1\")\"; "
                                      "COMP_LINE=$1; COMP_POINT=${#1}; "
                                      "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zelvo; "
                                      "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | paste -sd ' '",
                                      ZELVO_COMPLETION_PATH, c.line});
        EXPECT_EQ(r.status, 0) << r.err;
        // An exact match, so an extra offer fails as well as a missing one. The offers are sorted
        // and joined by spaces, so those in the table must be in sorted order, as in "probe
        // projects".
        EXPECT_EQ(r.out, c.offers + "\n");
    }
}
