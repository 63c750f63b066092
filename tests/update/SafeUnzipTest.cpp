/*
 * Runs unzipInto on small archives built entry by entry and checks the files, links and modes that
 * come out, or the UnzipError for an archive it refuses. Refusals are also judged by the disk,
 * since something could have been written before the throw. The target folder is made before each
 * call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "UpdateFixtures.h"
#include "support/TempDir.h"
#include "update/SafeUnzip.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

// Uses lstat, so a link would be looked at itself and not followed. The mask keeps the set-id and
// sticky bits, so a match with 0755 shows that they are clear.
unsigned modeOf(const fs::path& p)
{
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(SafeUnzip, UnpacksFoldersFilesAndInsideLinksWithABundlesModes)
{
    test::TempDir tmp;
    // The modes differ on purpose from those expected below. X.app/bin is listed as 0000 yet has
    // to take files, and "unlisted" has no entry of its own, so its folder must be made on the way
    // to x.
    test::writeZip(tmp / "a.zip", {{ZipEntry::Dir, "X.app/", "", 0777},
                                   {ZipEntry::Dir, "X.app/bin/", "", 0000},
                                   {ZipEntry::File, "X.app/bin/run", "#!/bin/sh\n", 0700},
                                   {ZipEntry::File, "X.app/secret", "s", 0400},
                                   {ZipEntry::File, "./X.app/unlisted/x", "s", 0644},
                                   {ZipEntry::Link, "X.app/bin/up", "../secret", 0777},
                                   {ZipEntry::Link, "X.app/start", "bin/run", 0777}});
    fs::create_directory(tmp / "out");
    ::chmod((tmp / "out").c_str(), 0700);
    unzipInto(tmp / "a.zip", tmp / "out");
    fs::path app = tmp / "out/X.app";
    EXPECT_EQ(test::readFile(app / "bin/run"), "#!/bin/sh\n");
    // The archive's mode only decides between two results: 0700 has an execute bit and becomes
    // 0755, 0400 has none and becomes 0644.
    EXPECT_EQ(modeOf(app / "bin/run"), 0755u);
    EXPECT_EQ(modeOf(app / "secret"), 0644u);
    EXPECT_EQ(modeOf(app), 0755u);
    EXPECT_EQ(modeOf(app / "bin"), 0755u);
    EXPECT_EQ(modeOf(app / "unlisted"), 0755u);
    EXPECT_EQ(modeOf(tmp / "out"), 0700u) << "the folder unpacked into keeps its own mode";
    // The target text is kept as written. From X.app/bin it leads to X.app/secret, which is still
    // inside.
    EXPECT_EQ(fs::read_symlink(app / "bin/up"), "../secret");
    EXPECT_EQ(fs::read_symlink(app / "start"), "bin/run");
}

TEST(SafeUnzip, RefusesEntriesThatLeaveTheFolder)
{
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
    };
    // Some entries are refused for their form, not their destination. From a/, "b/../../evil"
    // works out to evil inside the folder, but if b were a link it could end elsewhere. Likewise
    // "l" points at the folder itself, and still nothing may be written through it.
    const Case cases[] = {
        {"parent name", {{ZipEntry::File, "../evil", "x"}}},
        {"parent inside name", {{ZipEntry::Dir, "a/"}, {ZipEntry::File, "a/../../evil", "x"}}},
        {"absolute name", {{ZipEntry::File, "/tmp/zelvo-evil-absolute", "x"}}},
        {"absolute link", {{ZipEntry::Link, "a.app", "/"}}},
        {"climbing link", {{ZipEntry::Dir, "a/"}, {ZipEntry::Link, "a/up", "../../evil"}}},
        {"climbing after a name", {{ZipEntry::Dir, "a/"}, {ZipEntry::Link, "a/l", "b/../../evil"}}},
        {"write through a link", {{ZipEntry::Link, "l", "."}, {ZipEntry::File, "l/evil", "x"}}},
        {"same name twice", {{ZipEntry::File, "a", "1"}, {ZipEntry::File, "a", "2"}}},
        {"set-user-id file", {{ZipEntry::File, "run", "x", 04755}}},
        {"set-group-id file", {{ZipEntry::File, "run", "x", 02755}}},
        {"sticky file", {{ZipEntry::File, "run", "x", 01644}}},
        {"file others may write", {{ZipEntry::File, "run", "x", 0646}}},
        {"line break in a name", {{ZipEntry::File, "a\nb", "x"}}},
    };
    for (const auto& c : cases) {
        test::TempDir tmp;
        // Two levels down, so that a climb of one or two steps lands inside this test's own
        // folder, where the checks below can see it.
        fs::path out = tmp / "deep/out";
        fs::create_directories(out);
        test::writeZip(tmp / "a.zip", c.entries);
        EXPECT_THROW(unzipInto(tmp / "a.zip", out), UnzipError) << c.what;
        EXPECT_FALSE(fs::exists(tmp / "evil")) << c.what;
        EXPECT_FALSE(fs::exists(tmp / "deep/evil")) << c.what;
    }
    EXPECT_FALSE(fs::exists("/tmp/zelvo-evil-absolute"));
}

TEST(SafeUnzip, DamagedOrOversizedArchivesFailCleanly)
{
    test::TempDir tmp;
    fs::create_directory(tmp / "out");
    test::writeFile(tmp / "junk.zip", std::string(5000, 'P'));
    EXPECT_THROW(unzipInto(tmp / "junk.zip", tmp / "out"), UnzipError);
    EXPECT_THROW(unzipInto(tmp / "missing.zip", tmp / "out"), UnzipError);

    test::writeZip(tmp / "a.zip", {{ZipEntry::File, "big", std::string(100000, 'x')}});
    std::string bytes = test::readFile(tmp / "a.zip");
    test::writeFile(tmp / "cut.zip", bytes.substr(0, bytes.size() / 2));
    EXPECT_THROW(unzipInto(tmp / "cut.zip", tmp / "out"), UnzipError);

    fs::create_directory(tmp / "small");
    // The archive is the intact one from above; only its 100000 bytes against a limit of 50000
    // make it fail.
    EXPECT_THROW(unzipInto(tmp / "a.zip", tmp / "small", UnzipLimits{50000, 10}), UnzipError);

    // A few bytes whose header claims far more: the file would get the
    // claimed size (found by fuzzing: 23 bytes claiming 4 GiB).
    test::writeZip(tmp / "claims.zip", {{ZipEntry::File, "Main.qml", "import QtQuick\nItem {}\n"}});
    bytes = test::readFile(tmp / "claims.zip");
    // Confirms that a local file header starts at byte 0, which the fixed offset below depends on.
    ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    const std::uint32_t claimed = 1000000; // the local header's uncompressed size, little-endian
    // Writes the size lowest byte first into bytes 22 to 25: 1000000 is 0x000F4240, so they become
    // 40 42 0F 00.
    for (int i = 0; i < 4; ++i)
        bytes[22 + i] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
    test::writeFile(tmp / "claims.zip", bytes);
    fs::create_directory(tmp / "claims");
    EXPECT_THROW(unzipInto(tmp / "claims.zip", tmp / "claims", UnzipLimits{50000, 10}), UnzipError);
    // With an error code, a file that was never created is no exception but an accepted outcome.
    // If it exists, it may not have grown past the limit.
    std::error_code ec;
    const auto written = fs::file_size(tmp / "claims" / "Main.qml", ec);
    EXPECT_TRUE(ec || written <= 50000u) << written;
}

} // namespace
} // namespace zelvo
