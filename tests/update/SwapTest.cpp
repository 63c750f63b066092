#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include <sys/stat.h>

#include "InstallFixture.h"
#include "update/BuildNumber.h"
#include "update/SwapScript.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::entries;
using test::eventually;
using test::wroteLine;

// A stand-in for the running program: the swap waits for it to end.
class StandInProcess : public test::ChildProcess {
public:
    StandInProcess() : ChildProcess({"sleep", "60"}) {}
};

TEST(SwapScript, CarriesPathsOnlyAsArguments)
{
    std::string script = swapScript(4242);
    EXPECT_TRUE(script.starts_with("while kill -0 4242 2>/dev/null; do sleep 0.2; done\n"));
    EXPECT_EQ(script.find('/' + std::string("tmp")), std::string::npos);
}

class Swap : public test::InstallFixture {};

TEST_F(Swap, ReplacesTheBundleWhenTheProgramEndsAndStartsTheNewOne)
{
    StandInProcess program;
    ASSERT_GT(program.pid(), 0);
    auto env = environment();
    env.quittingProcess = program.pid();
    Updater u(env);
    // Names and links that the check right before the move must read as the
    // installer did.
    std::string archive = release(key, [](const fs::path& a) {
        test::writeFile(a / "qml/a b\\c 说明 '$(x)'.qml", "");
        fs::create_symlink("../metadata.json", a / "qml/meta");
        fs::create_directory(a / "empty folder");
    });
    offer(archive); // for the fixture's updater; `u` checks itself below
    u.check(server.base());
    ASSERT_TRUE(u.available());

    // The user keeps the program open at the quit guard.
    int quitRequests = 0;
    u.setRequestQuit([&] {
        ++quitRequests;
        return false;
    });
    u.install(server.base());
    EXPECT_EQ(quitRequests, 1);
    EXPECT_EQ(u.state(), "安装中…");
    EXPECT_FALSE(u.working());
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(bundleBuild(running), 12) << "swapped while the program still runs";
    EXPECT_FALSE(fs::exists(running.parent_path() / "launched"));

    // Quitting later lets the waiting script swap and start the new build.
    program.quit();
    ASSERT_TRUE(eventually([&] { return wroteLine(running.parent_path() / "launched"); }));
    EXPECT_EQ(test::readFile(running.parent_path() / "launched"), "13\n");
    EXPECT_EQ(bundleBuild(running), 13);
    EXPECT_EQ(bundleSignatureProblem(running), std::nullopt);
    EXPECT_TRUE(eventually([&] { return fs::is_empty(tmp / "t"); })) << "extraction folder or download left behind";
    EXPECT_EQ(entries(running.parent_path()), (std::vector<fs::path>{"ZelvoUploader.app", "launched"}));
    EXPECT_FALSE(fs::exists("pwned"));
}

// The verified bundle waits in a folder only this user can enter; whatever
// still changes it before the program ends (or takes it away) keeps the old
// bundle in place, and the folder is removed all the same.
TEST_F(Swap, InstallsOnlyTheBundleThatWasVerified)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change; // of the waiting bundle
    };
    const Case cases[] = {
        {"removed", [](const fs::path& a) { fs::remove_all(a); }},
        {"file changed", [](const fs::path& a) { test::writeFile(a / "qml/Main.qml", "import QtQuick 2.15\n"); }},
        {"file added", [](const fs::path& a) { test::writeFile(a / "bin/extra", "x"); }},
        {"folder opened to others", [](const fs::path& a) { ::chmod((a / "bin").c_str(), 0777); }},
        {"replaced by a link to a copy",
         [](const fs::path& a) {
             fs::rename(a, a.parent_path() / "copy");
             fs::create_directory_symlink("copy", a);
         }},
    };
    std::string archive = release(key);
    offer(archive);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandInProcess program;
        auto env = environment();
        env.quittingProcess = program.pid();
        Updater u(env);
        u.check(server.base());
        u.setRequestQuit([] { return false; });
        u.install(server.base());
        ASSERT_EQ(u.state(), "安装中…");

        auto waiting = entries(tmp / "t");
        ASSERT_EQ(waiting.size(), 1u);
        fs::path folder = tmp / "t" / waiting.front();
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "others can reach the verified bundle";
        EXPECT_EQ(entries(folder), std::vector<fs::path>{"ZelvoUploader.app"});

        c.change(folder / "ZelvoUploader.app");
        program.quit();
        fs::path launched = running.parent_path() / "launched";
        ASSERT_TRUE(eventually([&] { return wroteLine(launched); }));
        EXPECT_EQ(test::readFile(launched), "12\n");
        EXPECT_EQ(bundleSignatureProblem(running), std::nullopt);
        EXPECT_TRUE(eventually([&] { return fs::is_empty(tmp / "t"); }));
        EXPECT_EQ(entries(running.parent_path()), (std::vector<fs::path>{"ZelvoUploader.app", "launched"}));
        fs::remove(launched);
    }
}

TEST_F(Swap, AQuittingProgramStaysBusyUntilItEnds)
{
    StandInProcess program;
    auto env = environment();
    env.quittingProcess = program.pid();
    Updater u(env);
    offer(release(key));
    u.check(server.base());
    u.setRequestQuit([&] {
        program.quit();
        return true;
    });
    u.install(server.base());
    EXPECT_TRUE(u.working());
    EXPECT_EQ(u.state(), "安装中…");
    ASSERT_TRUE(eventually([&] { return wroteLine(running.parent_path() / "launched"); }));
    EXPECT_EQ(bundleBuild(running), 13);
}

} // namespace
} // namespace zelvo
