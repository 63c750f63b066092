// The command-line client, as a user runs it, against zelvo-site: sign in,
// make a project, upload an HEVC film with 720p and 540p renditions, and
// check in a real browser that the main file and both renditions play.
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "HeadlessBrowser.h"
#include "SiteFixture.h"
#include "support/MovieFixtures.h"
#include "support/RunProgram.h"

using namespace zelvo;
using namespace zelvo::test;

namespace {

// Both tests drive the installed tool as a separate process and judge it by exit status, output
// and what it leaves on disk. Sign-in state passes from one call to the next only through the home
// folders under the test's directory, so a login has to come before the commands that need it. The
// browser test takes links from the site's page and hands them to a generated web page, which
// reports back through the console.
class CliTest : public SiteTest {
protected:
    // The tool with its own settings and cookie jar, as a separate user.
    ProgramResult zelvo(std::vector<std::string> args, const std::string& input = "")
    {
        // Standard input, settings folder, data folder and the tool travel as
        // arguments of the shell, never inside its script.
        std::vector<std::string> argv{
            "sh",
            "-c",
            "input=$1; d=$2; c=$3; z=$4; st=$5; ca=$6; shift 6; printf '%s' \"$input\" | "
            "env XDG_DATA_HOME=\"$d\" XDG_CONFIG_HOME=\"$c\" XDG_STATE_HOME=\"$st\" XDG_CACHE_HOME=\"$ca\" "
            "ZELVO_RETRY_BASE=0.01 \"$z\" \"$@\"",
            "zelvo",
            input,
            (dir / "home-data").string(),
            (dir / "home-config").string(),
            ZELVO_CLI_PATH,
            (dir / "home-state").string(),
            (dir / "home-cache").string(),
            "--site",
            site->base()};
        // These land behind the site option. The script's shift drops the six leading values, so
        // "$@" is exactly the site option followed by the caller's arguments.
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    }

    // Width, height and decoded frames that the browser reports per address.
    std::vector<std::string> play(const std::vector<std::string>& sources)
    {
        std::ostringstream page;
        page << "<!doctype html><body><script>\nconst srcs = [";
        // The page is opened from a file address, so each site path needs the site's base in front
        // of it.
        for (const std::string& s : sources)
            page << "'" << site->base() << s << "',";
        // Each source has its own slot, null until it plays past 0.3 s or fails, and the line is
        // printed once no slot is null. Muting matters because browsers block unmuted playback
        // without a user gesture. A good line looks like "1920x1080 29|1280x720 29|960x540 29".
        page << R"(];
const results = new Array(srcs.length).fill(null);
srcs.forEach((src, i) => {
  const v = document.createElement('video');
  v.muted = true; v.playsInline = true; v.src = src;
  document.body.appendChild(v);
  v.addEventListener('error', () => { results[i] = 'error ' + (v.error && v.error.code); done(); });
  v.addEventListener('timeupdate', () => {
    if (results[i] === null && v.currentTime > 0.3) {
      results[i] = v.videoWidth + 'x' + v.videoHeight + ' ' + v.getVideoPlaybackQuality().totalVideoFrames;
      done();
    }
  });
  v.play().catch(e => { results[i] = 'playerror ' + e; done(); });
});
function done() { if (results.every(r => r !== null)) console.log('zelvo-probe ' + results.join('|')); }
</script>)";
        auto file = dir / "probe.html";
        std::ofstream(file) << page.str();
        auto line = consoleLine("file://" + file.string(), "zelvo-probe ", dir / "browser");
        // No report gives an empty list, which the caller's size check turns into a failure before
        // it indexes the results.
        if (!line)
            return {};
        std::vector<std::string> out;
        std::stringstream in(*line);
        // Items come out in the order of the sources, since the page fills its slots by index and
        // not by arrival.
        for (std::string item; std::getline(in, item, '|');)
            out.push_back(item);
        return out;
    }
};

bool emptyDir(const std::filesystem::path& d)
{
    // A folder that was never created counts as empty. The existence check comes first because
    // is_empty throws on a missing path.
    return !std::filesystem::exists(d) || std::filesystem::is_empty(d);
}

int frames(const std::string& result)
{
    // Takes the number after the first space: "1280x720 29" gives 29. An "error 4" result would
    // give 4, so callers must check the size as well.
    return std::atoi(result.substr(result.find(' ') + 1).c_str());
}

} // namespace

TEST_F(CliTest, SignInProjectsAndAccountCommands)
{
    EXPECT_EQ(zelvo({"whoami"}).status, 1);
    ProgramResult wrong = zelvo({"login", "--email", kCreator, "--password-stdin"}, "nope\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_FALSE(wrong.err.empty());

    // The shell passes the input on with printf '%s', which adds no newline, so the password line
    // is ended here.
    ProgramResult in = zelvo({"login", "--email", kCreator, "--password-stdin"}, std::string(kPassword) + "\n");
    ASSERT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(zelvo({"whoami"}).status, 0);

    ProgramResult made = zelvo({"new-project", "夜行", "--fps", "23.976"});
    ASSERT_EQ(made.status, 0) << made.err;
    ProgramResult list = zelvo({"projects"});
    ASSERT_EQ(list.status, 0);
    // The two commands must print the same line for a project. Equality of the whole output also
    // needs this to be the account's only project.
    EXPECT_EQ(list.out, made.out);
    EXPECT_NE(list.out.find("\t夜行\t23.976\n"), std::string::npos) << list.out;

    EXPECT_EQ(zelvo({"logout"}).status, 0);
    EXPECT_EQ(zelvo({"whoami"}).status, 1);
    ProgramResult refused = zelvo({"projects"});
    EXPECT_EQ(refused.status, 1);

    // A script signs in again with the e-mail stored by the last sign-in.
    ProgramResult again = zelvo({"login", "--password-stdin"}, std::string(kPassword) + "\n");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(zelvo({"whoami"}).status, 0);
}

TEST_F(CliTest, UploadedFilmAndRenditionsPlayInABrowser)
{
    if (!haveChromium())
        GTEST_SKIP() << "chromium is not installed";
    MovieSpec fixture;
    fixture.width = 1920;
    fixture.height = 1080;
    // Long enough to pass the page's 0.3 s mark with room to spare.
    fixture.duration = 1.2;
    fixture.codec = "hevc";
    fixture.container = "mov";
    auto film = makeMovie(fixture);

    ASSERT_EQ(zelvo({"login", "--email", kCreator, "--password-stdin"}, std::string(kPassword) + "\n").status, 0);
    ProgramResult made = zelvo({"new-project", "首映"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The id is the first tab-separated field of the printed line.
    std::string project = made.out.substr(0, made.out.find('\t'));

    ProgramResult up =
        zelvo({"upload", film.string(), "--project", project, "--name", "第一版", "--quality", "720,540"});
    ASSERT_EQ(up.status, 0) << up.err;
    EXPECT_TRUE(up.err.ends_with("V1 上传完成\n")) << up.err;
    std::string prefix = site->base() + "/zelvo/p/" + project + "?v=";
    ASSERT_EQ(up.out.rfind(prefix, 0), 0u) << up.out;
    // What follows the prefix is the version id and a newline; the final 1 drops the newline.
    std::string version = up.out.substr(prefix.size(), up.out.size() - prefix.size() - 1);

    std::vector<std::string> sources{pageLink(project, version, "id=\"main\""),
                                     pageLink(project, version, "data-quality=\"720\""),
                                     pageLink(project, version, "data-quality=\"540\"")};
    // An empty link would turn into the bare site address in the page, so the test stops before
    // starting the browser.
    for (const auto& s : sources)
        ASSERT_FALSE(s.empty());
    std::vector<std::string> played = play(sources);
    ASSERT_EQ(played.size(), 3u) << "the browser reported nothing";
    // In the order of the sources. The widths keep the film's 16:9 shape: 720 * 16 / 9 = 1280 and
    // 540 * 16 / 9 = 960.
    const char* sizes[] = {"1920x1080", "1280x720", "960x540"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(played[i].substr(0, played[i].find(' ')), sizes[i]) << played[i];
        EXPECT_GT(frames(played[i]), 0) << played[i];
    }
}

TEST_F(CliTest, InterruptCancelsTheUploadAbortsItAndCleansUp)
{
    ASSERT_EQ(zelvo({"login", "--email", kCreator, "--password-stdin"}, std::string(kPassword) + "\n").status, 0);
    ProgramResult made = zelvo({"new-project", "中断"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string project = made.out.substr(0, made.out.find('\t'));
    MovieSpec fixture;
    fixture.videoBitrate = "2M"; // several parts of the site's part size
    auto film = makeMovie(fixture);
    // With more than three parts' worth of data, the upload can't be complete while the second
    // part is held.
    ASSERT_GT(std::filesystem::file_size(film), 3u * kPartSize);
    // The second part hangs, long enough to be interrupted.
    fault({{"method", "PUT"}, {"path", "*/part"}, {"answers", {nlohmann::json::object(), {{"delayMs", 5000}}}}});

    auto tmp = dir / "tmp";
    std::filesystem::create_directories(tmp);
    // Built before the fork, so the child only has to exec with pointers that are still valid.
    std::string dataHome = (dir / "home-data").string(), configHome = (dir / "home-config").string();
    std::string tmpEnv = "TMPDIR=" + tmp.string(), dataEnv = "XDG_DATA_HOME=" + dataHome,
                configEnv = "XDG_CONFIG_HOME=" + configHome,
                stateEnv = "XDG_STATE_HOME=" + (dir / "home-state").string(),
                cacheEnv = "XDG_CACHE_HOME=" + (dir / "home-cache").string();
    // The helper above returns only when the tool has ended, but this test needs a pid to signal.
    // env replaces itself with the tool, so the pid stays the same.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/usr/bin/env", "env", tmpEnv.c_str(), dataEnv.c_str(), configEnv.c_str(), stateEnv.c_str(),
                cacheEnv.c_str(), ZELVO_CLI_PATH, "--site", site->base().c_str(), "upload", film.c_str(), "--project",
                project.c_str(), "--raw", "--quality", "none", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Wait until the first part is on the site, then press Ctrl-C.
    auto uploads = data() / "uploads";
    // Polls for at most 300 * 50 ms = 15 s. A regular file anywhere below the uploads folder is
    // the sign that part data has arrived.
    for (int i = 0; i < 300; ++i) {
        bool partStored = false;
        if (std::filesystem::exists(uploads))
            for (auto& e : std::filesystem::recursive_directory_iterator(uploads))
                partStored = partStored || e.is_regular_file();
        if (partStored)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Gives the second part's request time to reach the site, where it is held for 5 s, so that
    // the interrupt lands during a transfer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGINT);
    int status = 0;
    auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
    // The tool must catch the signal and exit by itself; 130 is the shell convention of 128 plus
    // SIGINT's 2.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_TRUE(emptyDir(tmp)) << "left behind in the temporary folder";
    EXPECT_TRUE(emptyDir(dir / "home-cache" / "zelvo-uploader" / "work")) << "work folder left behind";
    // Ctrl-C means cancel, so nothing is kept to resume from, unlike the SIGTERM and SIGHUP runs
    // in CliResumeTest.cpp, which leave a journal.
    EXPECT_TRUE(emptyDir(dir / "home-state" / "zelvo-uploader" / "unfinished")) << "journal left behind";
    EXPECT_TRUE(emptyDir(uploads)) << "the upload was not aborted";
}
