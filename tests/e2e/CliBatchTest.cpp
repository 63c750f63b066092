// Several films in one `zelvo upload`, a folder of films, and `zelvo watch`
// on an export folder, against zelvo-site: each film becomes one version, in
// order; a broken film does not stop the others; a rerun skips the films made
// (in that project, on that site); a watched film goes up once, only after it
// is finished, also across a restart of the watcher and beside a second
// watcher, and a film that failed while the site was away goes up once the
// site is back.
#include <csignal>
#include <fstream>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CliSiteFixture.h"
#include "support/MovieFixtures.h"
#include "support/RunProgram.h"

using namespace zelvo;
using namespace zelvo::test;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

class CliBatch : public CliSiteTest {
protected:
    void SetUp() override
    {
        CliSiteTest::SetUp();
        fs::create_directories(dir / "tmp");
        ProgramResult in = runProgram({"sh", "-c", "printf '%s\\n' \"$0\" | \"$@\"", kPassword, "/usr/bin/env",
                                       "XDG_DATA_HOME=" + (dir / "home-data").string(),
                                       "XDG_CONFIG_HOME=" + (dir / "home-config").string(), ZELVO_CLI_PATH, "--site",
                                       site->base(), "login", "--email", kCreator, "--password-stdin"});
        ASSERT_EQ(in.status, 0) << in.err;
        ProgramResult made = zelvo({"new-project", "一批"});
        ASSERT_EQ(made.status, 0) << made.err;
        project = made.out.substr(0, made.out.find('\t'));
    }

    // The watcher, its stderr into watch.err; a film that failed, or that
    // another watcher sends, is looked at again after 0.3 s at first.
    pid_t watch(const fs::path& folder)
    {
        std::vector<std::string> argv =
            command({"watch", folder.string(), "--project", project, "--settle", "1", "--raw", "--quality", "none"});
        argv.insert(argv.begin() + 1, "ZELVO_WATCH_RETRY=0.3");
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        const std::string err = (dir / "watch.err").string();
        pid_t pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            int log = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(null, 1);
            ::dup2(log, 2);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
        return pid;
    }

    // SIGTERM to an idle watcher: it ends cleanly.
    int stop(pid_t pid)
    {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The project's versions on the site, oldest first: {name, size}.
    std::vector<std::pair<std::string, std::int64_t>> versions() const
    {
        std::vector<std::pair<std::string, std::int64_t>> out;
        Json state = Json::parse(readAll(data() / "state.json"), nullptr, false);
        if (!state.is_object())
            return out;
        for (const Json& p : state["projects"])
            if (p["id"] == project)
                for (const Json& v : p["versions"])
                    out.emplace_back(v["name"].get<std::string>(), v["size"].get<std::int64_t>());
        return out;
    }

    // Waits until the watcher says a film's upload has ended (`line` on its
    // stderr); the versions then.
    std::vector<std::pair<std::string, std::int64_t>> waitForLine(const std::string& line) const
    {
        for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
            if (readAll(dir / "watch.err").find(line) != std::string::npos)
                break;
            std::this_thread::sleep_for(100ms);
        }
        return versions();
    }

    // Waits until the project has `count` versions; the versions then.
    std::vector<std::pair<std::string, std::int64_t>> waitForVersions(std::size_t count) const
    {
        for (auto end = std::chrono::steady_clock::now() + 60s;
             versions().size() < count && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(100ms);
        return versions();
    }

    fs::path record() const { return dir / "home-state" / "zelvo-uploader" / "uploaded.json"; }

    // A film of its own bytes (each fixture differs by its length).
    fs::path film(const fs::path& to, double seconds)
    {
        fs::create_directories(to.parent_path());
        fs::copy_file(makeMovie(MovieSpec{.duration = seconds, .audioTracks = 0}), to);
        return to;
    }

    std::string project;
};

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

TEST_F(CliBatch, SeveralFilmsGoUpInOrderAndABrokenOneDoesNotStopTheOthers)
{
    const fs::path a = film(dir / "in" / "a.mov", 0.5), b = film(dir / "in" / "b.mov", 0.6),
                   c = film(dir / "in" / "c.mov", 0.7);
    ProgramResult three =
        zelvo({"upload", a.string(), b.string(), c.string(), "--project", project, "--raw", "--quality", "none"});
    ASSERT_EQ(three.status, 0) << three.err;
    std::vector<std::string> addresses = lines(three.out);
    ASSERT_EQ(addresses.size(), 3u) << three.out;
    EXPECT_NE(three.err.find("[2/3] b.mov"), std::string::npos) << three.err;
    auto made = versions();
    ASSERT_EQ(made.size(), 3u);
    const char* names[] = {"a.mov", "b.mov", "c.mov"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(made[i].first, names[i]);

    // The middle one is not a movie at all: the others are made (again,
    // as asked), exit 3, and each film gets its own JSON line.
    const fs::path broken = dir / "in" / "broken.mp4";
    std::ofstream(broken) << "not a movie";
    ProgramResult mixed = zelvo({"upload", a.string(), broken.string(), c.string(), "--project", project, "--raw",
                                 "--quality", "none", "--json", "--again"});
    EXPECT_EQ(mixed.status, 3) << mixed.err;
    std::vector<std::string> objects = lines(mixed.out);
    ASSERT_EQ(objects.size(), 3u) << mixed.out;
    const char* files[] = {"a.mov", "broken.mp4", "c.mov"};
    for (int i = 0; i < 3; ++i) {
        Json j = Json::parse(objects[i]);
        EXPECT_TRUE(j["file"].get<std::string>().ends_with(files[i])) << objects[i];
        EXPECT_EQ(j.contains("error"), i == 1) << objects[i];
        EXPECT_EQ(j.contains("address"), i != 1) << objects[i];
    }
    EXPECT_NE(mixed.err.find("[2/3] broken.mp4 没有上传"), std::string::npos) << mixed.err;
    EXPECT_EQ(versions().size(), 5u);
}

TEST_F(CliBatch, AFolderGivesItsFilmsAndSkipsTheRest)
{
    const fs::path folder = dir / "dailies";
    film(folder / "b.mp4", 0.5);
    film(folder / "a.mov", 0.6);
    film(folder / "sub" / "c.mov", 0.7);
    std::ofstream(folder / "notes.txt") << "take 3 was best";
    ProgramResult up = zelvo({"upload", folder.string(), "--project", project, "--raw", "--quality", "none"});
    ASSERT_EQ(up.status, 0) << up.err;
    EXPECT_EQ(lines(up.out).size(), 2u) << up.out;
    EXPECT_NE(up.err.find("跳过 1 个不是影片的文件"), std::string::npos) << up.err;
    auto made = versions();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].first, "a.mov");
    EXPECT_EQ(made[1].first, "b.mp4");
}

TEST_F(CliBatch, RefusalsComeBeforeAnythingIsSent)
{
    const fs::path a = film(dir / "in" / "a.mov", 0.5), b = film(dir / "in" / "b.mov", 0.6);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{a.string(), (dir / "in" / "gone.mov").string(), b.string()}, "找不到这个文件"},
        {{a.string(), b.string(), "--quality", "720"}, "都做不了 720p"},
        {{a.string(), b.string(), "--name", "同名"}, "--name 只能用于一部影片"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"upload", "--project", project, "--raw"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramResult r = zelvo(args);
        EXPECT_EQ(r.status, 2) << c.says << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_TRUE(versions().empty());
}

TEST_F(CliBatch, AWatchedFolderUploadsEachFinishedFilmOnce)
{
    const fs::path folder = dir / "export";
    fs::create_directories(folder);
    pid_t watcher = watch(folder);

    // Written slowly in pieces, each closed, with pauses shorter than the
    // settle time: one upload, of the whole film.
    const std::string bytes = readAll(makeMovie(MovieSpec{.duration = 1.5, .audioTracks = 0}));
    const fs::path slow = folder / "slow.mov";
    const std::size_t piece = bytes.size() / 4 + 1;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        std::ofstream(slow, std::ios::binary | std::ios::app) << bytes.substr(at, piece);
        std::this_thread::sleep_for(400ms);
    }
    auto made = waitForLine("slow.mov V1 上传完成");
    ASSERT_EQ(made.size(), 1u) << readAll(dir / "watch.err");
    EXPECT_EQ(made[0].first, "slow.mov");
    EXPECT_EQ(made[0].second, static_cast<std::int64_t>(bytes.size()));

    // A download still being written is ignored until it takes its name.
    const fs::path part = folder / "late.mov.part";
    fs::copy_file(makeMovie(MovieSpec{.duration = 0.8, .audioTracks = 0}), part);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(versions().size(), 1u);
    fs::rename(part, folder / "late.mov");
    made = waitForLine("late.mov V2 上传完成");
    ASSERT_EQ(made.size(), 2u) << readAll(dir / "watch.err");
    EXPECT_EQ(made[1].first, "late.mov");
    EXPECT_EQ(stop(watcher), 0) << readAll(dir / "watch.err");

    // A film that arrived while it was stopped goes up after a restart; the
    // two before do not go up again.
    film(folder / "while-away.mov", 0.9);
    watcher = watch(folder);
    made = waitForLine("while-away.mov V3 上传完成");
    ASSERT_EQ(made.size(), 3u) << readAll(dir / "watch.err");
    EXPECT_EQ(made[2].first, "while-away.mov");
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(versions().size(), 3u) << "a film went up twice";

    // The folder removed and made again: films in the new one go up.
    fs::remove_all(folder);
    std::this_thread::sleep_for(300ms);
    film(folder / "after.mov", 1.0);
    made = waitForLine("after.mov V4 上传完成");
    ASSERT_EQ(made.size(), 4u) << readAll(dir / "watch.err");
    EXPECT_EQ(made[3].first, "after.mov");
    EXPECT_EQ(stop(watcher), 0) << readAll(dir / "watch.err");
    EXPECT_EQ(fs::status(dir / "home-state" / "zelvo-uploader" / "uploaded.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A batch interrupted during its third film, run again: the two films made
// are skipped with their addresses, the third continues where it stopped,
// the fourth is made; four versions in all. --again sends them anyway.
TEST_F(CliBatch, ARerunSkipsTheFilmsMadeAndContinuesTheInterruptedOne)
{
    const fs::path a = film(dir / "in" / "a.mov", 0.5), b = film(dir / "in" / "b.mov", 0.6),
                   d = film(dir / "in" / "d.mov", 0.7);
    const fs::path c = dir / "in" / "c.mov";
    fs::copy_file(makeMovie(MovieSpec{.audioTracks = 0, .videoBitrate = "2M"}), c); // several parts
    ASSERT_LT(fs::file_size(a), std::uintmax_t(kPartSize));
    ASSERT_LT(fs::file_size(b), std::uintmax_t(kPartSize));
    ASSERT_GT(fs::file_size(c), 3u * kPartSize);
    // a, b and c's first part go through; c's second part hangs.
    fault({{"method", "PUT"},
           {"path", "*/part"},
           {"answers", {Json::object(), Json::object(), Json::object(), {{"delayMs", 10000}}}}});
    const std::vector<std::string> args{"upload",    a.string(), b.string(), c.string(),  d.string(),
                                        "--project", project,    "--raw",    "--quality", "none"};
    std::vector<std::string> argv = command(args);
    const fs::path out = dir / "first.out", err = dir / "first.err";
    const std::string redirect = "exec \"$@\" >" + out.string() + " 2>" + err.string();
    argv.insert(argv.begin(), {"sh", "-c", redirect, "sh"});
    std::vector<char*> raw;
    for (std::string& w : argv)
        raw.push_back(w.data());
    raw.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    // SIGTERM once c's first part is acknowledged.
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
        const Json kept = journal();
        if (kept.is_object() && kept.value("source", "").ends_with("c.mov") && kept.contains("upload") &&
            kept["upload"].is_object() && !kept["upload"]["parts"].empty())
            break;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143) << readAll(err);
    EXPECT_NE(readAll(err).find("[3/4] c.mov 已中断，再次运行同一命令会接着上传"), std::string::npos) << readAll(err);
    const std::vector<std::string> madeFirst = lines(readAll(out));
    ASSERT_EQ(madeFirst.size(), 2u) << readAll(out);
    tripwireForKeptUpload(journal());

    ProgramResult again = zelvo(args);
    ASSERT_EQ(again.status, 0) << again.err;
    const std::vector<std::string> addresses = lines(again.out);
    ASSERT_EQ(addresses.size(), 4u) << again.out;
    EXPECT_EQ(addresses[0], madeFirst[0]);
    EXPECT_EQ(addresses[1], madeFirst[1]);
    EXPECT_NE(again.err.find("已上传过，跳过：a.mov（V1）"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("已上传过，跳过：b.mov（V2）"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("接着上次没传完的上传"), std::string::npos) << again.err;
    auto made = versions();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[2].first, "c.mov");
    EXPECT_EQ(made[2].second, static_cast<std::int64_t>(fs::file_size(c)));
    EXPECT_EQ(made[3].first, "d.mov");
    EXPECT_TRUE(journal().is_null());

    // With --json the lines a script reads are the same as when made.
    ProgramResult json = zelvo({"upload", a.string(), b.string(), "--project", project, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> objects = lines(json.out);
    ASSERT_EQ(objects.size(), 2u) << json.out;
    EXPECT_EQ(Json::parse(objects[1])["address"], madeFirst[1]);
    EXPECT_EQ(Json::parse(objects[1])["number"], 2);
    EXPECT_EQ(versions().size(), 4u);

    ProgramResult forced = zelvo({"upload", a.string(), b.string(), "--project", project, "--raw", "--again"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(versions().size(), 6u);
    EXPECT_EQ(forced.err.find("已上传过"), std::string::npos) << forced.err;
}

// The record holds where each film went: a film made for another project,
// or on another site, is sent; an entry of an older build (no account, the
// place read from its address) still counts for its own project.
TEST_F(CliBatch, AFilmMadeElsewhereIsStillSentHere)
{
    const fs::path a = film(dir / "in" / "a.mov", 0.5), b = film(dir / "in" / "b.mov", 0.6);
    const std::vector<std::string> films{a.string(), b.string()};
    auto upload = [&](const std::string& to) {
        std::vector<std::string> args{"upload", "--project", to, "--raw", "--quality", "none"};
        args.insert(args.end(), films.begin(), films.end());
        return zelvo(args);
    };
    ASSERT_EQ(upload(project).status, 0);

    ProgramResult made = zelvo({"new-project", "另一个"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string other = made.out.substr(0, made.out.find('\t'));
    ProgramResult there = upload(other);
    ASSERT_EQ(there.status, 0) << there.err;
    EXPECT_EQ(there.err.find("已上传过"), std::string::npos) << there.err;
    EXPECT_EQ(lines(there.out).size(), 2u);

    // As an older build wrote it: a went to another site, b to this project.
    Json old = Json::parse(readAll(record()));
    Json films2 = Json::array();
    for (const Json& e : old["films"])
        if (e["projectId"] == project) {
            const bool isA = e["path"].get<std::string>().ends_with("a.mov");
            films2.push_back({{"path", e["path"]},
                              {"size", e["size"]},
                              {"mtime", e["mtime"]},
                              {"address", isA ? "http://127.0.0.1:1/zelvo/p/" + project + "?v=elsewhere"
                                              : e["address"].get<std::string>()}});
        }
    ASSERT_EQ(films2.size(), 2u);
    std::ofstream(record(), std::ios::trunc) << Json{{"films", films2}}.dump();
    ProgramResult rerun = upload(project);
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(rerun.err.find("跳过：a.mov"), std::string::npos) << rerun.err;
    EXPECT_NE(rerun.err.find("已上传过，跳过：b.mov"), std::string::npos) << rerun.err;
    EXPECT_EQ(versions().size(), 3u);
}

// Two watchers on one folder: each film goes up once, and no unfinished
// upload is left behind.
TEST_F(CliBatch, TwoWatchersSendEachFilmOnce)
{
    const fs::path folder = dir / "export";
    fs::create_directories(folder);
    const pid_t first = watch(folder), second = watch(folder);
    const double lengths[] = {0.5, 0.6, 0.7, 0.8};
    for (int i = 0; i < 4; ++i) {
        const fs::path ready = film(dir / "staging" / ("f" + std::to_string(i) + ".mov"), lengths[i]);
        fs::rename(ready, folder / ready.filename()); // arrives whole
    }
    auto made = waitForVersions(4);
    ASSERT_EQ(made.size(), 4u) << readAll(dir / "watch.err");
    std::this_thread::sleep_for(3s); // longer than the settle time and the looks again
    made = versions();
    EXPECT_EQ(made.size(), 4u) << readAll(dir / "watch.err");
    std::set<std::string> names;
    for (const auto& v : made)
        names.insert(v.first);
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(stop(first), 0) << readAll(dir / "watch.err");
    EXPECT_EQ(stop(second), 0) << readAll(dir / "watch.err");
    EXPECT_TRUE(journal().is_null()) << journal().dump();
    EXPECT_TRUE(emptyDir(work()));
}

// The site goes away while a watcher runs: the film that failed goes up by
// itself once the site is back, without a restart of the watcher.
TEST_F(CliBatch, AWatcherTriesAFailedFilmAgainOnceTheSiteIsBack)
{
    const fs::path folder = dir / "export";
    fs::create_directories(folder);
    const pid_t watcher = watch(folder);
    for (auto end = std::chrono::steady_clock::now() + 30s;
         readAll(dir / "watch.err").find("正在监视") == std::string::npos && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(100ms);
    const int port = site->port();
    site.reset(); // down
    film(folder / "net1.mov", 0.5);
    for (auto end = std::chrono::steady_clock::now() + 60s;
         readAll(dir / "watch.err").find("net1.mov 没有上传") == std::string::npos &&
         std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(100ms);
    ASSERT_NE(readAll(dir / "watch.err").find("稍后自动再试"), std::string::npos) << readAll(dir / "watch.err");
    start({"--port", std::to_string(port)}); // up again, same address
    auto made = waitForLine("net1.mov V1 上传完成");
    ASSERT_EQ(made.size(), 1u) << readAll(dir / "watch.err");
    EXPECT_EQ(made[0].first, "net1.mov");
    EXPECT_EQ(stop(watcher), 0) << readAll(dir / "watch.err");
}
