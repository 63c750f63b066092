#include <algorithm>
#include <chrono>
#include <thread>

#include "InstallFixture.h"
#include "update/BuildNumber.h"
#include "update/SwapScript.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::entries;
using test::eventually;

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
    std::string archive = release(key);
    offer(archive);   // for the fixture's updater; `u` checks itself below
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
    ASSERT_TRUE(eventually([&] { return fs::exists(running.parent_path() / "launched"); }));
    EXPECT_EQ(test::readFile(running.parent_path() / "launched"), "13\n");
    EXPECT_EQ(bundleBuild(running), 13);
    EXPECT_EQ(bundleSignatureProblem(running), std::nullopt);
    EXPECT_TRUE(eventually([&] { return fs::is_empty(tmp / "t"); })) << "extraction folder or download left behind";
    EXPECT_EQ(entries(running.parent_path()), (std::vector<fs::path>{"ZelvoUploader.app", "launched"}));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(Swap, KeepsTheOldBundleWhenTheNewOneCannotBeMovedIn)
{
    StandInProcess program;
    auto env = environment();
    env.quittingProcess = program.pid();
    Updater u(env);
    offer(release(key));
    u.check(server.base());
    u.setRequestQuit([] { return false; });
    u.install(server.base());
    ASSERT_EQ(u.state(), "安装中…");

    // The unpacked bundle vanishes before the program quits.
    fs::path folder = fs::directory_iterator(tmp / "t")->path();
    fs::remove_all(folder / "ZelvoUploader.app");
    program.quit();
    ASSERT_TRUE(eventually([&] { return fs::exists(running.parent_path() / "launched"); }));
    EXPECT_EQ(test::readFile(running.parent_path() / "launched"), "12\n");
    EXPECT_EQ(bundleSignatureProblem(running), std::nullopt);
    EXPECT_TRUE(eventually([&] { return fs::is_empty(tmp / "t"); }));
    EXPECT_EQ(entries(running.parent_path()), (std::vector<fs::path>{"ZelvoUploader.app", "launched"}));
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
    ASSERT_TRUE(eventually([&] { return fs::exists(running.parent_path() / "launched"); }));
    EXPECT_EQ(bundleBuild(running), 13);
}

} // namespace
} // namespace zelvo
