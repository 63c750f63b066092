/*
 * Checks the built bundle and the signing tool from outside, by running them as a user or a build
 * script would. The first test unpacks the zip, moves the bundle and starts it; the second takes
 * one bundle through key making, signing, verifying and a change afterwards. Both go through
 * run(), which hands a line to the shell and returns the exit status with the output, so the
 * checks rest on those two alone.
 */
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "UpdateFixtures.h"
#include "support/TempDir.h"
#include "update/BuildNumber.h"
#include "update/BundleLayout.h"
#include "update/SafeUnzip.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// Runs a command; answers its exit status and standard output.
std::pair<int, std::string> run(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return {-1, out};
    char buffer[256];
    // Reads to the end before closing, so a command with much output is never stuck on a full pipe
    // and its text is complete.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
        out.append(buffer, n);
    int status = ::pclose(p);
    // A command ended by a signal has no exit status and is reported as -1, like one that could
    // not be started.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(BundleBuild, TheBuildsZipHoldsARelocatableBundleThatStarts)
{
    test::TempDir tmp;
    unzipInto(ZELVO_TEST_BUNDLE_ZIP, tmp.path());
    // Moved somewhere else entirely, as a user would.
    fs::path app = tmp / "elsewhere/ZelvoUploader.app";
    // rename() does not create folders, so the new parent has to exist first.
    fs::create_directories(app.parent_path());
    fs::rename(tmp / "ZelvoUploader.app", app);

    auto meta = readBundleMetadata(app);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->version, "1.0.0");
    EXPECT_EQ(meta->build, "12");
    EXPECT_TRUE(fs::is_regular_file(app / "qml/Main.qml"));
    EXPECT_TRUE(fs::is_regular_file(app / "Logo.svg"));
    struct stat st {};
    ASSERT_EQ(::stat((app / "bin/update_stand_in").c_str(), &st), 0);
    // The zip has to carry file modes and unpacking has to restore them, or the program inside
    // could not be started.
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    auto [status, out] = run("'" + (app / kBundleLauncher).string() + "'");
    EXPECT_EQ(status, 0) << out;
    // The started program leaves its build number beside the bundle. Finding "12" there shows that
    // it ran and found its own data after the move.
    EXPECT_EQ(test::readFile(app.parent_path() / "launched"), "12\n");
}

TEST(CodesignTool, MakesKeysSignsVerifiesAndNamesTheTeam)
{
    test::TempDir tmp;
    fs::path app = tmp / "ZelvoUploader.app";
    // The null key leaves the bundle unsigned, which the first team and verify calls below depend
    // on.
    test::makeBundle(app, "13", nullptr);
    std::string tool = std::string("'") + ZELVO_CODESIGN + "' ";
    // Joins the error output to the standard output, so that messages can be compared and shown on
    // failure.
    std::string at = " 2>&1";
    auto q = [](const fs::path& p) { return "'" + p.string() + "'"; };

    auto [keygen, team] = run(tool + "keygen " + q(tmp / "k") + " " + q(tmp / "k.pub") + at);
    ASSERT_EQ(keygen, 0) << team;
    EXPECT_EQ(run(tool + "team " + q(app) + at).first, 1);
    EXPECT_EQ(run(tool + "verify " + q(app) + at).first, 1);

    auto [sign, signedTeam] = run(tool + "sign " + q(app) + " --key " + q(tmp / "k") + at);
    ASSERT_EQ(sign, 0) << signedTeam;
    // Key making and signing both print the team, so their whole outputs must match, line end
    // included.
    EXPECT_EQ(signedTeam, team);
    EXPECT_EQ(run(tool + "verify " + q(app) + at).first, 0);
    EXPECT_EQ(run(tool + "team " + q(app) + at), std::make_pair(0, team));

    test::writeFile(app / "bin/extra", "x");
    auto [verify, why] = run(tool + "verify " + q(app) + at);
    EXPECT_EQ(verify, 1);
    EXPECT_NE(why.find("bin/extra"), std::string::npos) << why;

    // The private key file already exists, so this must fail even though the public file's name is
    // new.
    EXPECT_NE(run(tool + "keygen " + q(tmp / "k") + " " + q(tmp / "k2.pub") + at).first, 0);
    // Wrong usage answers 2, apart from the 1 of a failed check, so a script can tell them apart.
    EXPECT_EQ(run(tool + "sign" + at).first, 2);
}

} // namespace
} // namespace zelvo
