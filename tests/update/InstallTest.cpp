#include <algorithm>
#include <cstdlib>

#include <sys/mount.h>
#include <unistd.h>

#include "InstallFixture.h"
#include "update/BuildNumber.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using test::Reply;
using test::ZipEntry;

const char* const kNotReplaceable = "请先把“栎映台上传”放到你能写入的文件夹里，再从那里打开，才能自动更新";
const char* const kBadDownload = "下载的文件校验不对，请稍后再试";

class Install : public test::InstallFixture {
protected:
    // Installs and checks the end state of a refused installation: the
    // message, idle again, the offer kept, the running bundle untouched.
    void expectRefused(const std::string& message)
    {
        updater.install(server.base());
        EXPECT_EQ(updater.state(), message);
        EXPECT_FALSE(updater.working());
        EXPECT_TRUE(updater.available());
        EXPECT_EQ(bundleBuild(running), 12);
        EXPECT_EQ(bundleSignatureProblem(running), std::nullopt);
    }

    // Entries of the temporary folder whose names start like the installer's.
    std::vector<fs::path> leftovers() const
    {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(tmp / "t"))
            out.push_back(e.path());
        return out;
    }
};

TEST_F(Install, DoesNothingWithoutAnOffer)
{
    int changes = 0;
    updater.setOnChange([&] { ++changes; });
    updater.install(server.base());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(updater.state(), "");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Install, RefusesABundleItCannotReplaceBeforeDownloading)
{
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
    if (::geteuid() == 0) {
        mounted = ::mount("zelvo-test", locked.c_str(), "tmpfs", MS_RDONLY, nullptr) == 0;
        if (!mounted)
            GTEST_SKIP() << "running as root without permission to mount";
    } else {
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    env.runningBundle = [&] { return std::optional<fs::path>(locked / "ZelvoUploader.app"); };
    Updater readOnly(env);
    readOnly.check(server.base());
    readOnly.install(server.base());
    EXPECT_EQ(readOnly.state(), kNotReplaceable);
    EXPECT_FALSE(readOnly.working());
    if (mounted)
        ::umount2(locked.c_str(), MNT_DETACH);
    else
        fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(archiveRequests(), 0u);
}

TEST_F(Install, TakesTheArchiveOnlyFromTheSitesHost)
{
    std::string archive = release(key);
    offer(archive, {{"zip", "https://downloads.example.com/releases/app-13.zip"}});
    expectRefused("更新地址不对");
    EXPECT_EQ(archiveRequests(), 0u);
}

TEST_F(Install, ReportsADownloadThatFails)
{
    offer(release(key));
    server.on("GET", "/releases/app-13.zip", Reply::json(404, R"({"error":"没有"})"));
    expectRefused("下载失败（404）");
    server.on("GET", "/releases/app-13.zip", Reply{302, "", "", {{"Location", "https://example.com/x.zip"}}});
    expectRefused("下载失败（302）");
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
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

    offer(nested, {{"sha256", upper}});
    expectRefused("更新包里没有应用");

    offer(nested, {{"sha256", " " + upper}});
    expectRefused(kBadDownload);
    offer(nested, {{"sha256", std::string(64, '0')}});
    expectRefused(kBadDownload);
}

TEST_F(Install, RefusesHostileArchives)
{
    for (auto entries : {std::vector<ZipEntry>{{ZipEntry::Dir, "ZelvoUploader.app/"},
                                               {ZipEntry::File, "ZelvoUploader.app/../../evil", "x"}},
                         std::vector<ZipEntry>{{ZipEntry::Dir, "ZelvoUploader.app/"},
                                               {ZipEntry::Link, "ZelvoUploader.app/evil", "../../../evil"}}}) {
        test::writeZip(tmp / "hostile.zip", entries);
        offer(test::readFile(tmp / "hostile.zip"));
        expectRefused("更新失败（unzip 出错）");
        EXPECT_FALSE(fs::exists(tmp / "evil"));
        EXPECT_FALSE(fs::exists(tmp / "t/evil"));
    }
}

TEST_F(Install, AcceptsOnlyAnIntactBundleOfTheSameTeamAndTheOfferedBuild)
{
    struct Case { const char* what; std::string archive; const char* message; };
    SigningKey other = makeSigningKey();
    std::string tampered = release(key);
    {
        // Changed after signing: re-packed with one file edited.
        fs::path folder = tmp / "tampered";
        fs::create_directories(folder);
        test::writeFile(folder / "a.zip", tampered);
        ASSERT_EQ(std::system(("cd '" + folder.string() + "' && unzip -q a.zip && rm a.zip").c_str()), 0);
        test::writeFile(folder / "ZelvoUploader.app/qml/Main.qml", "import QtQuick 2.15\n");
        test::zipFolder(folder, "ZelvoUploader.app", folder / "b.zip");
        tampered = test::readFile(folder / "b.zip");
    }
    const Case cases[] = {
        {"changed after signing", tampered, "更新失败（codesign 出错）"},
        {"unsigned", "", "更新失败（codesign 出错）"},
        {"another key", release(other), "新版本的签名和现在的不一致，已停止更新"},
        {"older build named as newer", release(key, {}, "11"), kBadDownload},
        {"build other than the offer", release(key, {}, "14"), kBadDownload},
    };
    for (const auto& c : cases) {
        std::string archive = c.archive;
        if (archive.empty()) {
            fs::path folder = tmp / "unsigned";
            test::makeBundle(folder / "ZelvoUploader.app", "13", nullptr);
            test::zipFolder(folder, "ZelvoUploader.app", folder / "a.zip");
            archive = test::readFile(folder / "a.zip");
        }
        offer(archive);
        expectRefused(c.message);
    }
}

TEST_F(Install, ASecondPressWhileOneRunsStartsNothing)
{
    std::string archive = release(key);
    offer(archive, {{"sha256", std::string(64, '0')}});
    bool pressedAgain = false;
    std::vector<std::pair<std::string, bool>> seen;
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
    EXPECT_EQ(seen.front(), (std::pair<std::string, bool>{"", true}));
    EXPECT_EQ(seen.back(), (std::pair<std::string, bool>{kBadDownload, false}));
    EXPECT_TRUE(leftovers().empty());
}

} // namespace
} // namespace zelvo
