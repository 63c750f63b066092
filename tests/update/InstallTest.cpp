/*
 * Drives Updater::install against a local test server and checks the state text, the requests made
 * and what ends up on disk. A case offers an archive, which also runs check on the fixture's
 * updater, and then installs; a refusal has to leave build 12 in place with the offer still
 * standing. Cases that need another environment build their own Updater, and that one must run
 * check itself, because an offer belongs to the Updater that found it. The archive table also
 * follows accepted releases through the swap, with a sleeping child process standing for the
 * program that has to quit.
 */
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "InstallFixture.h"
#include "update/BuildNumber.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using test::Reply;
using test::ZipEntry;

const char* const kNotReplaceable = "请先把“栎映台上传”放到你能写入的文件夹里，再从那里打开，才能自动更新";
// Expected for a wrong digest and also for a correctly signed bundle whose build is not the
// offered one, so this text alone does not tell which check refused.
const char* const kBadDownload = "下载的文件校验不对，请稍后再试";

// Adds the shared end-state check for refusals and a look into the updater's temporary folder.
class Install : public test::InstallFixture {
protected:
    // Installs and checks the end state of a refused installation: the
    // message, idle again, the offer kept, the running bundle untouched.
    void expectRefused(const std::string& message)
    {
        // The state is read straight after this call, so a refusal has to be complete when install
        // returns.
        updater.install(server.base());
        EXPECT_EQ(updater.state(), message);
        EXPECT_FALSE(updater.working());
        // The kept offer is what lets a test call this several times in a row after a single
        // offer().
        EXPECT_TRUE(updater.available());
        EXPECT_EQ(bundleBuild(running), 12);
        EXPECT_EQ(bundleSignatureProblem(running), std::nullopt);
    }

    // Entries of the temporary folder whose names start like the installer's.
    std::vector<fs::path> leftovers() const
    {
        // Takes whatever lies directly in "t", whatever its name. The fixture writes its own
        // archives beside that folder, so they do not count here.
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(tmp / "t"))
            out.push_back(e.path());
        return out;
    }
};

TEST_F(Install, DoesNothingWithoutAnOffer)
{
    // Counting changes catches a state that is set and cleared again, which the check of the final
    // text would miss.
    int changes = 0;
    updater.setOnChange([&] { ++changes; });
    updater.install(server.base());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(updater.state(), "");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Install, RefusesABundleItCannotReplaceBeforeDownloading)
{
    // Sets up the server's replies. The offer it gives the fixture's updater is not used here, so
    // each Updater below checks for itself.
    offer(release(key));
    auto env = environment();
    env.runningBundle = [] { return std::nullopt; };
    Updater outside(env);
    outside.check(server.base());
    outside.install(server.base());
    EXPECT_EQ(outside.state(), kNotReplaceable);

    // A folder this user cannot write to: a read-only mount when running as
    // root (who may write anywhere else), plain permissions otherwise.
    fs::path locked = tmp / "locked";
    fs::create_directory(locked);
    bool mounted = false;
    // Permission bits do not stop root, so only a read-only mount makes the folder unwritable for
    // it.
    if (::geteuid() == 0) {
        mounted = ::mount("zelvo-test", locked.c_str(), "tmpfs", MS_RDONLY, nullptr) == 0;
        if (!mounted)
            GTEST_SKIP() << "running as root without permission to mount";
    } else {
        // Mode 0500 still lets the folder be entered and listed, but nothing can be created or
        // renamed in it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    env.runningBundle = [&] { return std::optional<fs::path>(locked / "ZelvoUploader.app"); };
    Updater readOnly(env);
    readOnly.check(server.base());
    readOnly.install(server.base());
    EXPECT_EQ(readOnly.state(), kNotReplaceable);
    EXPECT_FALSE(readOnly.working());
    // Undone before the fixture goes away, since a mounted or read-only folder gets in the way of
    // deleting the tree. MNT_DETACH unmounts even if something still has the mount open.
    if (mounted)
        ::umount2(locked.c_str(), MNT_DETACH);
    else
        fs::permissions(locked, fs::perms::owner_all);
    // The server counts for both updaters, so neither of them fetched the archive before refusing.
    EXPECT_EQ(archiveRequests(), 0u);
}

TEST_F(Install, TakesTheArchiveOnlyFromTheSitesHost)
{
    std::string archive = release(key);
    // Only the zip address is overridden and the digest stays the true one, so the host is the
    // sole reason to refuse. The path equals the one served here, so a request sent to the site's
    // own host instead would be counted below.
    offer(archive, {{"zip", "https://downloads.example.com/releases/app-13.zip"}});
    expectRefused("更新地址不对");
    EXPECT_EQ(archiveRequests(), 0u);
}

TEST_F(Install, ReportsADownloadThatFails)
{
    offer(release(key));
    server.on("GET", "/releases/app-13.zip", Reply::json(404, R"({"error":"没有"})"));
    expectRefused("下载失败（404）");
    // A redirect is not followed: it is reported with its own status like any other failure.
    server.on("GET", "/releases/app-13.zip", Reply{302, "", "", {{"Location", "https://example.com/x.zip"}}});
    expectRefused("下载失败（302）");
    // Status 200 is not enough. A transfer that breaks off is reported as a lost connection, not
    // as a wrong digest.
    Reply cut{200, "PK", "application/zip"};
    cut.drop = true;
    server.on("GET", "/releases/app-13.zip", cut);
    expectRefused("网络连接中断了");
    EXPECT_TRUE(leftovers().empty()) << "a broken download stays behind";
}

TEST_F(Install, ComparesTheDigestInEitherCaseButExactly)
{
    // An archive without a bundle at its top passes the digest check and
    // stops at the next step, which shows the digest was accepted.
    test::writeZip(tmp / "nested.zip", {{ZipEntry::Dir, "release/"},
                                        {ZipEntry::Dir, "release/ZelvoUploader.app/"},
                                        {ZipEntry::File, "release/ZelvoUploader.app/metadata.json", "{}"}});
    std::string nested = test::readFile(tmp / "nested.zip");
    Sha256 hash;
    hash.update(nested);
    std::string upper = hash.hex();
    // Changes only the letters a to f; the digits stay as they are.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

    offer(nested, {{"sha256", upper}});
    expectRefused("更新包里没有应用");

    // The added space makes 65 characters, which must not be trimmed into a match.
    offer(nested, {{"sha256", " " + upper}});
    expectRefused(kBadDownload);
    // The length is right, so only the comparison with the archive's real digest can refuse it.
    offer(nested, {{"sha256", std::string(64, '0')}});
    expectRefused(kBadDownload);
}

// Every way an archive can try to put something other than the signed
// bundle onto the disk: each is refused, or unpacked into exactly the signed
// bundle. A refusal leaves nothing behind and the running build as it was;
// nothing ever lands outside the extraction folder.
TEST_F(Install, HostileArchivesAreRefusedOrNormalised)
{
    // Where the "absolute name" case points. "link out" leads here too: from ZelvoUploader.app in
    // an extraction folder directly inside "t", three steps up reach tmp.
    const fs::path outside = tmp / "evil";
    const std::string app = "ZelvoUploader.app/";
    // A signed build-13 release with its entries changed by `edit`.
    auto repacked = [&](const std::function<void(std::vector<ZipEntry>&)>& edit) {
        // The release is signed before the edit, so a changed file no longer matches its
        // signature.
        std::vector<ZipEntry> entries = releaseEntries(key);
        edit(entries);
        return pack(entries);
    };
    auto entry = [&](std::vector<ZipEntry>& entries, const std::string& name) -> ZipEntry& {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const ZipEntry& e) { return e.name == name; });
        // Throwing keeps a case from passing with an edit that never happened.
        if (it == entries.end())
            throw std::runtime_error("no entry " + name);
        return *it;
    };
    auto foldersAt = [&](unsigned mode) {
        return repacked([=](std::vector<ZipEntry>& entries) {
            for (auto& e : entries)
                if (e.kind == ZipEntry::Dir)
                    e.mode = mode;
        });
    };
    // The extra entries come after the complete signed bundle, so they are the only thing wrong
    // with the archive.
    auto plus = [&](std::vector<ZipEntry> extra) {
        return repacked(
            [=](std::vector<ZipEntry>& entries) { entries.insert(entries.end(), extra.begin(), extra.end()); });
    };
    auto unsignedRelease = [&] {
        fs::path folder = tmp / "unsigned";
        test::makeBundle(folder / "ZelvoUploader.app", "13", nullptr);
        return pack(test::entriesOf(folder, "ZelvoUploader.app"));
    };

    // The expected text pins the step that refuses: unpacking for names, links, modes and size,
    // the signature check for content that unpacks well.
    const char* const unzip = "更新失败（unzip 出错）";
    const char* const codesign = "更新失败（codesign 出错）";
    struct Case {
        const char* what;
        std::string archive;
        const char* refusal; // none: installed, with a bundle's modes
    };
    // The bomb holds 8388609 bytes, one more than the cap of 8 << 20. Builds 11 and 14 carry a
    // valid signature by the right key, so only the comparison with the offered build 13 stops
    // them, even though 14 is newer than the running build.
    const Case cases[] = {
        {"../ in a name", plus({{ZipEntry::File, app + "../../evil", "x"}}), unzip},
        {"absolute name", plus({{ZipEntry::File, outside.string(), "x"}}), unzip},
        {"link out", plus({{ZipEntry::Link, app + "evil", "../../../evil"}}), unzip},
        {"absolute link", plus({{ZipEntry::Link, app + "etc", "/etc"}}), unzip},
        {"write through a link", plus({{ZipEntry::Link, app + "up", ".."}, {ZipEntry::File, app + "up/evil", "x"}}),
         unzip},
        {"set-user-id program", repacked([&](auto& entries) { entry(entries, app + "ZelvoUploader").mode = 04755; }),
         unzip},
        {"group-writable file", repacked([&](auto& entries) { entry(entries, app + "metadata.json").mode = 0664; }),
         unzip},
        {"bomb beyond the size cap", plus({{ZipEntry::File, app + "bomb", std::string(kUnzipCap + 1, '\0')}}), unzip},
        {"file changed after signing",
         repacked([&](auto& entries) { entry(entries, app + "qml/Main.qml").data = "import QtQuick 2.15\n"; }),
         codesign},
        {"unsigned", unsignedRelease(), codesign},
        {"another key", release(makeSigningKey()), "新版本的签名和现在的不一致，已停止更新"},
        {"older build named as the newer", release(key, {}, "11"), kBadDownload},
        {"build other than the offer", release(key, {}, "14"), kBadDownload},
        {"folders 0777", foldersAt(0777), nullptr},
        {"folders 0555", foldersAt(0555), nullptr},
        {"folders 0000", foldersAt(0000), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ChildProcess program({"sleep", "60"});
        auto env = environment();
        // The swap waits for this process, so it must be set before the Updater is made from the
        // environment.
        env.quittingProcess = program.pid();
        Updater u(env);
        offer(c.archive);
        u.check(server.base());
        // Ends the child as a real program would end itself; without this the swap would wait for
        // the sleep to run out.
        u.setRequestQuit([&] {
            program.quit();
            return true;
        });
        u.install(server.base());
        fs::path launched = running.parent_path() / "launched";

        if (c.refusal) {
            EXPECT_EQ(u.state(), c.refusal);
            EXPECT_FALSE(u.working());
            EXPECT_TRUE(u.available());
            EXPECT_TRUE(leftovers().empty()) << "left behind: " << leftovers().front();
            // The bundle is the only entry beside itself, so no staged copy was left there and no
            // program was launched.
            EXPECT_EQ(test::entries(running.parent_path()), std::vector<fs::path>{"ZelvoUploader.app"});
            EXPECT_EQ(bundleBuild(running), 12);
            EXPECT_EQ(bundleSignatureProblem(running), std::nullopt);
        } else {
            // An accepted release stays in this state: the swap goes on after install returns, so
            // its results are polled for below.
            EXPECT_EQ(u.state(), "安装中…");
            ASSERT_TRUE(test::eventually([&] { return test::wroteLine(launched); }));
            EXPECT_EQ(test::readFile(launched), "13\n");
            EXPECT_TRUE(test::eventually([&] { return leftovers().empty(); }));
            // Exactly the signed bundle, folders at 0755 like everything a
            // bundle may hold.
            EXPECT_EQ(bundleSignatureProblem(running), std::nullopt);
            struct stat st {};
            ASSERT_EQ(::lstat(running.c_str(), &st), 0);
            // The mask keeps the set-id and sticky bits, so 0755 also shows that those are clear.
            EXPECT_EQ(st.st_mode & 07777, 0755u);
            // The next case starts from build 12 again.
            fs::remove(launched);
            fs::remove_all(running);
            test::makeBundle(running, "12", &key);
        }
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_FALSE(fs::exists(tmp / "t/evil"));
        EXPECT_FALSE(fs::exists(running.parent_path() / "evil"));
    }
}

TEST_F(Install, ASecondPressWhileOneRunsStartsNothing)
{
    std::string archive = release(key);
    // The wrong digest ends the run after the download, so no swap starts and the list of states
    // has a clear end.
    offer(archive, {{"sha256", std::string(64, '0')}});
    bool pressedAgain = false;
    std::vector<std::pair<std::string, bool>> seen;
    // Presses again from inside the first install's own notification. The flag is set before the
    // nested call so that a notification from it could not recurse.
    updater.setOnChange([&] {
        seen.emplace_back(updater.state(), updater.working());
        if (!pressedAgain && updater.state() == "下载新版本…") {
            pressedAgain = true;
            updater.install(server.base());
        }
    });
    updater.install(server.base());
    EXPECT_TRUE(pressedAgain);
    EXPECT_EQ(archiveRequests(), 1u);
    ASSERT_FALSE(seen.empty());
    // Working is already true at the first notification, before any text is shown.
    EXPECT_EQ(seen.front(), (std::pair<std::string, bool>{"", true}));
    // The last notification carries the message together with working false, so a listener needs
    // no further one to enable its button.
    EXPECT_EQ(seen.back(), (std::pair<std::string, bool>{kBadDownload, false}));
    EXPECT_TRUE(leftovers().empty());
}

// A program whose prefix holds the system package's marker never installs.
TEST_F(Install, AProgramFromASystemPackageInstallsNothing)
{
    const fs::path prefix = tmp / "usr";
    fs::create_directories(prefix / "bin");
    // A bin folder under the prefix is not enough; the marker file decides.
    EXPECT_FALSE(installedBySystemPackage(prefix / "bin" / "zelvo-uploader"));
    // The stream below creates the file but not the folders above it.
    fs::create_directories((prefix / kSystemPackageMarker).parent_path());
    std::ofstream(prefix / kSystemPackageMarker) << "";
    EXPECT_TRUE(installedBySystemPackage(prefix / "bin" / "zelvo-uploader"));
    EXPECT_FALSE(installedBySystemPackage()); // this test program has no marker

    offer(release(key));
    auto env = environment();
    env.systemPackage = true;
    Updater packaged(env);
    packaged.check(server.base());
    // The check still finds the release; only installing is held back, and without a message.
    ASSERT_TRUE(packaged.available());
    packaged.install(server.base());
    EXPECT_EQ(packaged.state(), "");
    EXPECT_FALSE(packaged.working());
    EXPECT_EQ(archiveRequests(), 0u); // nothing downloaded
}

} // namespace
} // namespace zelvo
