/*
 * Tests signing and verifying a bundle on disk. The fixture builds a small bundle with a link in
 * it and signs it with a new key; the tests then change contents, modes, links or the signature
 * itself and expect a problem to be reported. Verifying answers with an optional problem, where
 * nullopt means the bundle is as signed, while signing throws on what it refuses. The last test
 * covers the key files, which need no bundle.
 */
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "UpdateFixtures.h"
#include "support/TempDir.h"
#include "update/BundleSignature.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// Members are initialised in the order declared, so the path can use the temporary folder above
// it. SetUp() runs afterwards and signs last, which puts the link under the signature too.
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
    // The team is a text of fixed length, whatever the key.
    EXPECT_EQ(bundleTeam(app).size(), 32u);
    EXPECT_NE(teamOfKey(makeSigningKey().publicKey), bundleTeam(app));

    // Signing again (as the build does after a change) replaces the signature.
    signBundle(app, key);
    EXPECT_EQ(bundleSignatureProblem(app), std::nullopt);
}

TEST_F(BundleSignature, AnyChangeAfterSigningIsFound)
{
    // The text names the case in a failure message, as the loop runs them all through the same two
    // checks.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        {"file contents", [](const fs::path& a) { test::writeFile(a / "qml/Main.qml", "import QtQuick 2\n"); }},
        {"file added", [](const fs::path& a) { test::writeFile(a / "bin/extra", "x"); }},
        {"folder added", [](const fs::path& a) { fs::create_directory(a / "lib"); }},
        {"file removed", [](const fs::path& a) { fs::remove(a / "qml/Main.qml"); }},
        {"mode changed", [](const fs::path& a) { ::chmod((a / "ZelvoUploader").c_str(), 0644); }},
        {"file made writable by others", [](const fs::path& a) { ::chmod((a / "ZelvoUploader").c_str(), 0777); }},
        {"folder made writable by others", [](const fs::path& a) { ::chmod((a / "qml").c_str(), 0777); }},
        {"folder closed", [](const fs::path& a) { ::chmod((a / "bin").c_str(), 0555); }},
        {"bundle folder made writable", [](const fs::path& a) { ::chmod(a.c_str(), 0775); }},
        {"signature folder made writable", [](const fs::path& a) { ::chmod((a / "_signature").c_str(), 0777); }},
        {"signature file made writable", [](const fs::path& a) { ::chmod((a / "_signature/key").c_str(), 0666); }},
        {"link retargeted",
         [](const fs::path& a) {
             // A link cannot be created over an existing one, so the old one goes first. The new
             // target is also inside the bundle, so only the change of target can be the problem.
             fs::remove(a / "start");
             fs::create_symlink("metadata.json", a / "start");
         }},
        {"link made a file",
         [](const fs::path& a) {
             fs::remove(a / "start");
             // The file gets the same bytes the link led to. A check that followed links would see
             // no difference, so this proves the kind of entry is covered.
             test::writeFile(a / "start", test::readFile(a / "bin/update_stand_in"));
         }},
        {"manifest edited",
         [](const fs::path& a) {
             auto m = test::readFile(a / "_signature/manifest.json");
             // Swaps ten characters for the same ten and a space. The JSON still means the same,
             // so the signature must cover the manifest's exact bytes and not its parsed values.
             m.replace(m.find("\"format\":1"), 10, "\"format\":1 ");
             test::writeFile(a / "_signature/manifest.json", m);
         }},
        {"other key put in", [](const fs::path& a) { test::writeFile(a / "_signature/key", std::string(64, 'a')); }},
        {"extra file in the signature folder", [](const fs::path& a) { test::writeFile(a / "_signature/note", "x"); }},
        {"signature removed", [](const fs::path& a) { fs::remove(a / "_signature/signature"); }},
        {"signature garbled", [](const fs::path& a) { test::writeFile(a / "_signature/signature", "zz"); }},
    };
    for (const auto& c : cases) {
        fs::path copy = tmp / "copy" / "ZelvoUploader.app";
        // Each case starts from a new copy of the signed bundle, so one change cannot hide or
        // cause the next result.
        fs::remove_all(copy.parent_path());
        fs::create_directories(copy.parent_path());
        // Without copy_symlinks the link would be copied as the file it points to, and the copy
        // would fail before any change was made.
        fs::copy(app, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // The copy must verify first; only then does the problem found below come from the change.
        // It also shows that a signed bundle may be moved.
        ASSERT_EQ(bundleSignatureProblem(copy), std::nullopt) << c.what;
        c.change(copy);
        EXPECT_NE(bundleSignatureProblem(copy), std::nullopt) << c.what;
    }
}

TEST_F(BundleSignature, LinksLeavingTheBundleAreNeverSigned)
{
    // The link lies at the top of the bundle. "bin/../../x" goes down one folder and up two, so it
    // ends outside although it starts with a folder of the bundle; "qml/../.." ends at the
    // bundle's parent.
    for (const char* target : {"/etc/passwd", "..", "../x", "bin/../../x", "qml/../.."}) {
        fs::remove(app / "start");
        fs::create_symlink(target, app / "start");
        EXPECT_THROW(signBundle(app, key), SigningError) << target;
        // A refused signing must not leave a bundle that verifies, even though SetUp() had signed
        // it earlier.
        EXPECT_NE(bundleSignatureProblem(app), std::nullopt) << target;
    }
    fs::remove(app / "start");
    // Going up is not refused in itself. Seen from bin, "../ZelvoUploader" is a file at the top of
    // the same bundle, so the target is judged from the link's own folder.
    fs::create_symlink("../ZelvoUploader", app / "bin/launcher");
    EXPECT_NO_THROW(signBundle(app, key));
    EXPECT_EQ(bundleSignatureProblem(app), std::nullopt);
}

// A build made under any umask signs with a bundle's modes, as unpacking
// will give them; what no bundle may hold is refused.
TEST_F(BundleSignature, SigningGivesTheBundlesModesAndRefusesSetIdFiles)
{
    ::chmod(app.c_str(), 0775);
    ::chmod((app / "qml").c_str(), 0700);
    ::chmod((app / "qml/Main.qml").c_str(), 0666);
    ::chmod((app / "ZelvoUploader").c_str(), 0775);
    // Signing itself corrects the modes set above: 0775 and 0700 become 0755, and 0666 becomes
    // 0644. An executable file keeps its execute bits.
    signBundle(app, key);
    EXPECT_EQ(bundleSignatureProblem(app), std::nullopt);
    auto mode = [](const fs::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        // Keeps the set-id and sticky bits besides the permissions and drops the file type, so a
        // leftover special bit would show in the comparison.
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(app), 0755u);
    EXPECT_EQ(mode(app / "qml"), 0755u);
    EXPECT_EQ(mode(app / "qml/Main.qml"), 0644u);
    EXPECT_EQ(mode(app / "ZelvoUploader"), 0755u);

    ::chmod((app / "ZelvoUploader").c_str(), 04755);
    // The set-user-ID bit is refused, not quietly removed like the extra write bits above.
    EXPECT_THROW(signBundle(app, key), SigningError);
    ::chmod((app / "ZelvoUploader").c_str(), 0755);
    // The mode was put back first, so this second refusal can only come from the line break in the
    // file's name.
    test::writeFile(app / "two\nlines", "x");
    EXPECT_THROW(signBundle(app, key), SigningError);
}

TEST_F(BundleSignature, UnsignedOrMissingBundlesHaveNoTeamAndDoNotVerify)
{
    fs::remove_all(app / "_signature");
    // A missing signature or bundle gives an empty team and no exception, while verifying reports
    // it as a problem. A caller comparing teams must therefore treat two empty ones as no match.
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
    // Only the owner may read or write the private key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Reading takes the private file alone, yet returns both halves of the pair.
    SigningKey read = readSigningKey(tmp / "k");
    EXPECT_EQ(read.secretKey, key.secretKey);
    EXPECT_EQ(read.publicKey, key.publicKey);
    // Refused because the private file exists, even with a new name for the public one. The next
    // line makes sure the first key is still there, since losing it would end signing under that
    // team.
    EXPECT_THROW(writeSigningKey(makeSigningKey(), tmp / "k", tmp / "k2.pub"), SigningError);
    EXPECT_EQ(readSigningKey(tmp / "k").secretKey, key.secretKey);
    test::writeFile(tmp / "bad", "not a key");
    EXPECT_THROW(readSigningKey(tmp / "bad"), SigningError);
}

} // namespace
} // namespace zelvo
