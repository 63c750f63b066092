// The command-line client keeps the site address and e-mail in the window
// program's settings file without Qt: what one program writes, the other
// reads, and the client's writes keep the window's other settings.
#include <QSettings>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include "SettingsFile.h"
#include "support/TempDir.h"

using zelvo::test::TempDir;

namespace {

const std::string kValues[] = {
    "https://tobrin.com",
    "http://127.0.0.1:8080",
    "创作者+1@例子.cn",
    "@at the start",
    "semi;colon,comma=equals",
    " spaced ",
    "quote\" back\\slash",
    std::string("tab\tbell\a ctrl\x01") + "7f",
    "",
};

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

TEST(CliSettings, ReadsWhatTheWindowWrote)
{
    const TempDir dir;
    const auto file = dir / "ZelvoUploader.conf";
    {
        QSettings qt(q(file.string()), QSettings::IniFormat);
        for (std::size_t i = 0; i < std::size(kValues); ++i)
            qt.setValue(q("k" + std::to_string(i)), q(kValues[i]));
        qt.setValue("lastFolder/sub", "x");
        qt.setValue("list", QStringList{"a", "b"});
        qt.setValue("size", QSize(3, 4));
    }
    for (std::size_t i = 0; i < std::size(kValues); ++i)
        EXPECT_EQ(zelvo::cli::readSetting(file, "k" + std::to_string(i)), kValues[i]) << i;
    // Values that are not text are not taken for text.
    EXPECT_EQ(zelvo::cli::readSetting(file, "list"), std::nullopt);
    EXPECT_EQ(zelvo::cli::readSetting(file, "size"), std::nullopt);
    EXPECT_EQ(zelvo::cli::readSetting(file, "missing"), std::nullopt);
    EXPECT_EQ(zelvo::cli::readSetting(dir / "none.conf", "k0"), std::nullopt);
}

TEST(CliSettings, WritesWhatTheWindowReadsAndKeepsTheRest)
{
    const TempDir dir;
    const auto file = dir / "Zelvo" / "ZelvoUploader.conf";
    // Into no file, then into one the window has written.
    zelvo::cli::writeSetting(file, "server", "http://127.0.0.1:1");
    {
        QSettings qt(q(file.string()), QSettings::IniFormat);
        EXPECT_EQ(qt.value("server").toString(), "http://127.0.0.1:1");
        qt.setValue("lastFolder", "/home/me/影片");
        qt.setValue("window/geometry", QSize(3, 4));
    }
    for (std::size_t i = 0; i < std::size(kValues); ++i)
        zelvo::cli::writeSetting(file, "k" + std::to_string(i), kValues[i]);
    zelvo::cli::writeSetting(file, "server", "https://tobrin.com");

    QSettings qt(q(file.string()), QSettings::IniFormat);
    for (std::size_t i = 0; i < std::size(kValues); ++i)
        EXPECT_EQ(qt.value(q("k" + std::to_string(i))).toString().toStdString(), kValues[i]) << i;
    EXPECT_EQ(qt.value("server").toString(), "https://tobrin.com");
    EXPECT_EQ(qt.value("lastFolder").toString(), "/home/me/影片");
    EXPECT_EQ(qt.value("window/geometry").toSize(), QSize(3, 4));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
