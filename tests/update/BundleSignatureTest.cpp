#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "UpdateFixtures.h"
#include "support/TempDir.h"
#include "update/BundleSignature.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

class BundleSignature : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::makeBundle(app, "13", nullptr);
        fs::create_symlink("bin/update_stand_in", app / "start");
        signBundle(app, key);
    }

    test::TempDir tmp;
    fs::path app = tmp / "ZelvoUploader.app";
    SigningKey key = makeSigningKey();
};

TEST_F(BundleSignature, ASignedBundleVerifiesAndCarriesTheKeysTeam)
{
    EXPECT_EQ(bundleSignatureProblem(app), std::nullopt);
    EXPECT_EQ(bundleTeam(app), teamOfKey(key.publicKey));
    EXPECT_EQ(bundleTeam(app).size(), 32u);
    EXPECT_NE(teamOfKey(makeSigningKey().publicKey), bundleTeam(app));

    // Signing again (as the build does after a change) replaces the signature.
    signBundle(app, key);
    EXPECT_EQ(bundleSignatureProblem(app), std::nullopt);
}

TEST_F(BundleSignature, AnyChangeAfterSigningIsFound)
{
    struct Case { const char* what; std::function<void(const fs::path&)> change; };
    const Case cases[] = {
        {"file contents", [](const fs::path& a) { test::writeFile(a / "qml/Main.qml", "import QtQuick 2\n"); }},
        {"file added", [](const fs::path& a) { test::writeFile(a / "bin/extra", "x"); }},
        {"folder added", [](const fs::path& a) { fs::create_directory(a / "lib"); }},
        {"file removed", [](const fs::path& a) { fs::remove(a / "qml/Main.qml"); }},
        {"mode changed", [](const fs::path& a) { ::chmod((a / "ZelvoUploader").c_str(), 0777); }},
        {"link retargeted", [](const fs::path& a) {
             fs::remove(a / "start");
             fs::create_symlink("metadata.json", a / "start");
         }},
        {"link made a file", [](const fs::path& a) {
             fs::remove(a / "start");
             test::writeFile(a / "start", test::readFile(a / "bin/update_stand_in"));
         }},
        {"manifest edited", [](const fs::path& a) {
             auto m = test::readFile(a / "_signature/manifest.json");
             m.replace(m.find("\"format\":1"), 10, "\"format\":1 ");
             test::writeFile(a / "_signature/manifest.json", m);
         }},
        {"other key put in", [](const fs::path& a) {
             test::writeFile(a / "_signature/key", std::string(64, 'a'));
         }},
        {"extra file in the signature folder", [](const fs::path& a) { test::writeFile(a / "_signature/note", "x"); }},
        {"signature removed", [](const fs::path& a) { fs::remove(a / "_signature/signature"); }},
        {"signature garbled", [](const fs::path& a) { test::writeFile(a / "_signature/signature", "zz"); }},
    };
    for (const auto& c : cases) {
        fs::path copy = tmp / "copy" / "ZelvoUploader.app";
        fs::remove_all(copy.parent_path());
        fs::create_directories(copy.parent_path());
        fs::copy(app, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        ASSERT_EQ(bundleSignatureProblem(copy), std::nullopt) << c.what;
        c.change(copy);
        EXPECT_NE(bundleSignatureProblem(copy), std::nullopt) << c.what;
    }
}

TEST_F(BundleSignature, LinksLeavingTheBundleAreNeverSigned)
{
    for (const char* target : {"/etc/passwd", "..", "../x", "bin/../../x", "qml/../.."}) {
        fs::remove(app / "start");
        fs::create_symlink(target, app / "start");
        EXPECT_THROW(signBundle(app, key), SigningError) << target;
        EXPECT_NE(bundleSignatureProblem(app), std::nullopt) << target;
    }
    fs::remove(app / "start");
    fs::create_symlink("../ZelvoUploader", app / "bin/launcher");
    EXPECT_NO_THROW(signBundle(app, key));
    EXPECT_EQ(bundleSignatureProblem(app), std::nullopt);
}

TEST_F(BundleSignature, UnsignedOrMissingBundlesHaveNoTeamAndDoNotVerify)
{
    fs::remove_all(app / "_signature");
    EXPECT_EQ(bundleTeam(app), "");
    EXPECT_NE(bundleSignatureProblem(app), std::nullopt);
    EXPECT_EQ(bundleTeam(tmp / "missing.app"), "");
    EXPECT_NE(bundleSignatureProblem(tmp / "missing.app"), std::nullopt);
}

TEST(SigningKeyFiles, RoundTripWithAPrivateFileThatIsNeverOverwritten)
{
    test::TempDir tmp;
    SigningKey key = makeSigningKey();
    writeSigningKey(key, tmp / "k", tmp / "k.pub");
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "k").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    SigningKey read = readSigningKey(tmp / "k");
    EXPECT_EQ(read.secretKey, key.secretKey);
    EXPECT_EQ(read.publicKey, key.publicKey);
    EXPECT_THROW(writeSigningKey(makeSigningKey(), tmp / "k", tmp / "k2.pub"), SigningError);
    EXPECT_EQ(readSigningKey(tmp / "k").secretKey, key.secretKey);
    test::writeFile(tmp / "bad", "not a key");
    EXPECT_THROW(readSigningKey(tmp / "bad"), SigningError);
}

} // namespace
} // namespace zelvo
