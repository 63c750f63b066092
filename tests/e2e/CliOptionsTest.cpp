// How `zelvo` reads its command line: options before or after the operands,
// `--name=value`, `--` ending the options, and `--version`.
#include <regex>

#include <gtest/gtest.h>

#include "support/FakeSitePaths.h"
#include "support/MovieFixtures.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

using namespace zelvo::test;
namespace fs = std::filesystem;

namespace {

ProgramResult runZelvo(const fs::path& home, std::vector<std::string> args)
{
    std::vector<std::string> argv{"env",
                                  "XDG_DATA_HOME=" + (home / "data").string(),
                                  "XDG_CONFIG_HOME=" + (home / "config").string(),
                                  "XDG_STATE_HOME=" + (home / "state").string(),
                                  "XDG_CACHE_HOME=" + (home / "cache").string(),
                                  ZELVO_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
}

} // namespace

TEST(CliOptions, OptionsBeforeOrAfterOperands)
{
    const TempDir home;
    const std::string film = makeMovie(MovieSpec{}).string();
    TestServer site;
    site.on("GET", kApi + "/projects", Reply::json(200, R"([{"id":"p1","title":"样片","fps":24}])"));
    const std::string url = site.base();

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out; // a piece of stdout, or of stderr when the status is not 0
    };
    const Case cases[] = {
        {{"probe", "--json", film}, 0, R"("width":320)"},
        {{"probe", film, "--json"}, 0, R"("width":320)"},
        {{"probe", "--", film}, 0, "时长"},
        // After "--" a word that looks like an option is a file name.
        {{"probe", "--", "--json"}, 1, ""},
        {{"probe", "--bogus", film}, 2, "usage: zelvo probe"},
        {{"probe", "--json=yes", film}, 2, "usage: zelvo probe"},
        // The word not understood is named.
        {{"probe", "--jsn", film}, 2, "不认识的选项：--jsn"},
        {{"probe", "--json=yes", film}, 2, "--json 不带值"},
        {{"upload", film, "--project"}, 2, "--project 后面缺少值"},
        {{"bogus"}, 2, "不认识的命令：bogus"},
        {{"--bogus", "projects"}, 2, "不认识的选项：--bogus"},
        {{"probe", film, "--help"}, 0, "usage: zelvo probe"},
        {{"projects", "--site", url, "--json"}, 0, R"("id":"p1")"},
        {{"projects", "--json", "--site=" + url}, 0, R"("id":"p1")"},
        {{"--site=" + url, "projects"}, 0, "样片"},
        {{"upload", film, "--project"}, 2, "usage: zelvo"},
        // An option with no operand is not a file name.
        {{"probe", "--json"}, 2, "usage: zelvo probe"},
        {{"watch", "--project", "p1"}, 2, "usage: zelvo"},
        // A film named like an option is still the film.
        {{"upload", "--project", "p1", "--", "--odd.mov"}, 1, "找不到这个文件"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += " " + a;
        SCOPED_TRACE(line);
        const ProgramResult r = runZelvo(home.path(), c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.out), std::string::npos) << r.out << r.err;
    }
}

TEST(CliOptions, VersionIsOneLineAndListedInHelp)
{
    const TempDir home;
    const ProgramResult version = runZelvo(home.path(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(zelvo \d+\.\d+\.\d+ \(build \d+\)\n)"))) << version.out;
    const ProgramResult help = runZelvo(home.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
}
