// The language `zelvo` speaks: Chinese when the environment's first language
// is Chinese, English for any other and for none; a usage error and a
// failure from the core, each in both.
#include <gtest/gtest.h>

#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

using namespace zelvo::test;
namespace fs = std::filesystem;

namespace {

// `zelvo` with only `language` naming the language, in a home of its own.
ProgramResult runZelvo(const fs::path& home, const std::vector<std::string>& language, std::vector<std::string> args)
{
    std::vector<std::string> argv{"env",
                                  "-u",
                                  "LANGUAGE",
                                  "-u",
                                  "LC_ALL",
                                  "-u",
                                  "LC_MESSAGES",
                                  "-u",
                                  "LANG",
                                  "XDG_DATA_HOME=" + (home / "data").string(),
                                  "XDG_CONFIG_HOME=" + (home / "config").string(),
                                  "XDG_STATE_HOME=" + (home / "state").string(),
                                  "XDG_CACHE_HOME=" + (home / "cache").string()};
    argv.insert(argv.end(), language.begin(), language.end());
    argv.push_back(ZELVO_CLI_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
}

} // namespace

TEST(CliLanguage, UsageErrorAndFailureInTheDesktopsLanguage)
{
    const TempDir home;
    // An address where nothing listens any more.
    std::string gone;
    {
        TestServer site;
        gone = site.base();
    }
    const std::string zh = "不认识的选项：--bogus", en = "Unknown option: --bogus";
    const std::string zhFailure = "连不上服务器", enFailure = "Cannot connect to the server";
    struct Case {
        std::vector<std::string> language;
        bool chinese;
    };
    const Case cases[] = {
        {{"LANGUAGE=zh_CN"}, true},
        {{"LANG=zh_CN.UTF-8"}, true},
        {{"LC_MESSAGES=zh_TW.UTF-8", "LANG=en_US.UTF-8"}, true},
        {{"LANGUAGE=zh_CN:en", "LANG=en_US.UTF-8"}, true},
        {{"LANGUAGE=en", "LANG=zh_CN.UTF-8"}, false},
        {{"LANG=de_DE.UTF-8"}, false},
        {{"LANG=C"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        const std::string said = c.language.empty() ? "(none)" : c.language.front();
        const ProgramResult usage = runZelvo(home.path(), c.language, {"upload", "--bogus"});
        EXPECT_EQ(usage.status, 2) << said;
        EXPECT_EQ(usage.err.substr(0, usage.err.find('\n')), c.chinese ? zh : en) << said << "\n" << usage.err;
        EXPECT_NE(usage.err.find("usage: zelvo [--site ADDRESS] upload"), std::string::npos) << said;

        const ProgramResult failure = runZelvo(home.path(), c.language, {"--site", gone, "projects"});
        EXPECT_EQ(failure.status, 1) << said;
        EXPECT_EQ(failure.err, (c.chinese ? zhFailure : enFailure) + "\n") << said;
    }
}

TEST(CliLanguage, HelpInEnglishHasNoChineseLeft)
{
    const TempDir home;
    const ProgramResult help = runZelvo(home.path(), {"LANGUAGE=en"}, {"--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos) << help.out;
    // Every Chinese character takes three bytes starting 0xE3–0xE9 in UTF-8;
    // the help's own punctuation (…) is not among them.
    for (std::size_t i = 0; i < help.out.size(); ++i) {
        const auto byte = static_cast<unsigned char>(help.out[i]);
        ASSERT_FALSE(byte >= 0xE3 && byte <= 0xE9)
            << "Chinese left in the English help: " << help.out.substr(help.out.rfind('\n', i) + 1, 120);
    }
}
