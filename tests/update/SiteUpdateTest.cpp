// The self-update from one signed build to the next against zelvo-site
// running as its own process, with the release made as a release is made:
// a key from zelvo-codesign, bundles signed by it, a zip and a manifest in
// the site's releases folder.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "../e2e/SiteProcess.h"
#include "UpdateFixtures.h"
#include "support/TempDir.h"
#include "update/BuildNumber.h"
#include "update/BundleLayout.h"
#include "update/Sha256.h"
#include "update/Updater.h"

extern char** environ;

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::entries;
using test::eventually;

struct ToolRun {
    int code = -1;
    std::string out;
};

// Runs zelvo-codesign with `args`; its exit code and standard output.
ToolRun codesign(const std::vector<std::string>& args)
{
    std::vector<std::string> all{ZELVO_CODESIGN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    int started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ToolRun run;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        run.out.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (started == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.code = WEXITSTATUS(status);
    return run;
}

// The program of a bundle, started through the bundle's launcher and kept
// running until it is asked to quit.
class RunningProgram : public test::ChildProcess {
public:
    explicit RunningProgram(const fs::path& bundle) : ChildProcess({(bundle / kBundleLauncher).string(), "--stay"}) {}
};

class SiteUpdate : public ::testing::Test {
protected:
    SiteUpdate()
    {
        fs::create_directories(releases);
        fs::create_directories(tmp / "t");
        ToolRun keygen = codesign({"keygen", (tmp / "key").string(), (tmp / "key.pub").string()});
        EXPECT_EQ(keygen.code, 0);
        team = keygen.out.substr(0, keygen.out.find('\n'));
        signedBundle(running, "12");
    }

    // A copy of the stand-in bundle whose metadata says `build`, signed
    // with the test's key by zelvo-codesign.
    void signedBundle(const fs::path& bundle, const std::string& build)
    {
        test::makeBundle(bundle, build, nullptr);
        ToolRun sign = codesign({"sign", bundle.string(), "--key", (tmp / "key").string()});
        ASSERT_EQ(sign.code, 0);
        ASSERT_EQ(sign.out, team + "\n");
    }

    // Zips a signed bundle of `build` into the releases folder and writes
    // the manifest naming it as build `claimed`, with its true digest.
    void publish(const std::string& build, int claimed)
    {
        fs::path folder = tmp / ("build-" + build);
        signedBundle(folder / "ZelvoUploader.app", build);
        std::string name = "ZelvoUploader-" + build + ".zip";
        test::zipFolder(folder, "ZelvoUploader.app", releases / name);
        Sha256 hash;
        hash.update(test::readFile(releases / name));
        nlohmann::json manifest = {{"version", "1.0." + std::to_string(claimed)},
                                   {"build", claimed},
                                   {"notes", "更快的上传"},
                                   {"zip", "zelvo-app/" + name},
                                   {"sha256", hash.hex()}};
        test::writeFile(releases / "latest.json", manifest.dump());
    }

    // Starts the running bundle's program and waits until it runs.
    std::unique_ptr<RunningProgram> startProgram()
    {
        auto program = std::make_unique<RunningProgram>(running);
        EXPECT_GT(program->pid(), 0);
        EXPECT_TRUE(eventually([&] { return test::readFile(marker) == "12\n"; }));
        fs::remove(marker);
        return program;
    }

    Updater::Environment environment(pid_t program)
    {
        Updater::Environment env;
        env.runningBundle = [this] { return std::optional<fs::path>(running); };
        env.tempDir = tmp / "t";
        env.currentBuild = bundleBuild(running);
        env.quittingProcess = program;
        env.checkTimeout = std::chrono::seconds(5);
        return env;
    }

    test::TempDir tmp;
    fs::path releases = tmp / "releases";
    fs::path running = tmp / "My Apps" / "ZelvoUploader.app";
    // Each start of a stand-in program leaves its build here.
    fs::path marker = tmp / "My Apps" / "launched";
    std::string team;
    test::SiteProcess site{tmp / "data", {"--releases", releases.string()}};
};

TEST_F(SiteUpdate, ReplacesTheRunningBuildWithTheNextSignedOne)
{
    publish("13", 13);
    auto program = startProgram();
    Updater updater(environment(program->pid()));

    updater.check(site.base());
    ASSERT_TRUE(updater.available());
    EXPECT_EQ(updater.available()->build, 13);
    EXPECT_EQ(updater.available()->version, "1.0.13");

    int quitRequests = 0;
    updater.setRequestQuit([&] {
        ++quitRequests;
        // The swap has started and waits for the program.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(bundleBuild(running), 12) << "swapped while the program still runs";
        program->quit();
        return true;
    });
    updater.install(site.base());
    EXPECT_EQ(quitRequests, 1);
    EXPECT_EQ(updater.state(), "安装中…");

    ASSERT_TRUE(eventually([&] { return test::wroteLine(marker); })) << "the new build was not started";
    EXPECT_EQ(test::readFile(marker), "13\n");
    EXPECT_TRUE(eventually([&] { return fs::is_empty(tmp / "t"); })) << "extraction folder or download left behind";
    EXPECT_EQ(entries(running.parent_path()), (std::vector<fs::path>{"ZelvoUploader.app", "launched"}));

    ToolRun verify = codesign({"verify", running.string()});
    EXPECT_EQ(verify.code, 0);
    EXPECT_EQ(verify.out, running.string() + ": valid, team " + team + "\n");
    auto metadata = readBundleMetadata(running);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->build, "13");
    EXPECT_EQ(metadata->version, "1.0.13");
}

TEST_F(SiteUpdate, RefusesAnOlderSignedBuildNamedAsTheNextOne)
{
    publish("11", 13);
    auto program = startProgram();
    Updater updater(environment(program->pid()));
    updater.check(site.base());
    ASSERT_TRUE(updater.available());

    int quitRequests = 0;
    updater.setRequestQuit([&] {
        ++quitRequests;
        return false;
    });
    updater.install(site.base());
    EXPECT_EQ(updater.state(), "下载的文件校验不对，请稍后再试");
    EXPECT_FALSE(updater.working());
    EXPECT_EQ(quitRequests, 0);

    // Nothing waits to swap once the program ends.
    program->quit();
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(entries(running.parent_path()), std::vector<fs::path>{"ZelvoUploader.app"});
    EXPECT_EQ(bundleBuild(running), 12);
    EXPECT_EQ(codesign({"verify", running.string()}).code, 0);
}

} // namespace
} // namespace zelvo
