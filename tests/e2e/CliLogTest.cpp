// The log of `zelvo` against zelvo-site: a whole upload with sign-in at the
// most detail leaves no password, cookie or token in any log, on stderr or
// in `zelvo diagnose`, and the headers it shows are blanked; a log that
// cannot be written costs one line on stderr and never the upload.
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>

#include "CliSiteFixture.h"
#include "support/MovieFixtures.h"

using namespace zelvo::test;
namespace fs = std::filesystem;

namespace {

class CliLogTest : public CliSiteTest {
protected:
    fs::path logs() const { return dir / "home-state" / "zelvo-uploader" / "log"; }

    // Every file of the log folder, one after the other.
    std::string allLogs() const
    {
        std::string text;
        for (const auto& e : fs::directory_iterator(logs()))
            text += readAll(e.path());
        return text;
    }

    // The session token as the tool's cookie jar holds it.
    std::string sessionToken() const
    {
        std::ifstream jar(dir / "home-data" / "ZelvoUploader" / "cookies.txt");
        for (std::string line; std::getline(jar, line);)
            if (auto at = line.find("zelvo_session\t"); at != std::string::npos)
                return line.substr(at + std::string("zelvo_session\t").size());
        return {};
    }

    static int mode(const fs::path& p)
    {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
};

std::size_t linesWith(const std::string& text, const std::string& piece)
{
    std::istringstream in(text);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(piece) != std::string::npos;
    return n;
}

} // namespace

TEST_F(CliLogTest, WholeUploadLeavesNoSecret)
{
    const std::string project = signInWithProject({"-vv"});
    const std::string film = makeMovie(MovieSpec{}).string();
    const ProgramResult up = zelvo({"upload", "-vv", film, "--project", project, "--quality", "none"});
    ASSERT_EQ(up.status, 0) << up.err;
    const ProgramResult report = zelvo({"diagnose"});
    ASSERT_EQ(report.status, 0) << report.err;

    const std::string token = sessionToken();
    ASSERT_GE(token.size(), 32u);
    const std::string logText = allLogs();
    for (const std::string& text : {logText, signInErr, up.err, report.out, report.err})
        for (const std::string& secret : {std::string(kPassword), token})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;

    // What the log holds: the start, every request, the job's steps and end.
    for (const char* event :
         {"start zelvo ", "command login", "request POST /api/zelvo/account/login 200",
          "request POST /api/zelvo/projects/" /* the version's start */, " begins: ", "step 上传 原画: main.mp4 (",
          "/complete 200", " done: V1", "end: exit 0", "request GET /api/zelvo/account/me 200"})
        EXPECT_NE(logText.find(event), std::string::npos) << event;
    // -vv shows the headers on stderr, their secrets blanked.
    EXPECT_NE(signInErr.find("header < Set-Cookie: …"), std::string::npos) << signInErr;
    EXPECT_NE(up.err.find("header > Cookie: …"), std::string::npos) << up.err;
    EXPECT_NE(up.err.find("header > x-zelvo-actor: creator"), std::string::npos);
    EXPECT_EQ(up.err.find("uploadId="), std::string::npos) << "a query in the log";

    // The report: versions, the site and its answer, the sign-in, the log.
    for (const std::string& piece :
         std::vector<std::string>{"程序: zelvo ", "FFmpeg: FFmpeg ", "libcurl: libcurl/", "网站: " + site->base(),
                                  "网站回应: 正常", "登录: 已登录 " + std::string(kCreator), "没传完的上传: 0",
                                  "工作文件: ", "email=" + std::string(kCreator), " done: V1"})
        EXPECT_NE(report.out.find(piece), std::string::npos) << piece << " not in:\n" << report.out;

    EXPECT_EQ(mode(logs()), 0700);
    EXPECT_EQ(mode(logs() / "zelvo.log"), 0600);
}

// Where the log cannot go, the upload goes on and stderr says so once.
TEST_F(CliLogTest, UnwritableLogCostsOneLine)
{
    const std::string project = signInWithProject();
    const std::string film = makeMovie(MovieSpec{}).string();
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"a file where the folder goes",
         [&] {
             fs::remove_all(logs());
             std::ofstream(logs()) << "not a folder";
         }},
        {"a full disk",
         [&] {
             fs::remove_all(logs());
             fs::create_directories(logs());
             fs::create_symlink("/dev/full", logs() / "zelvo.log");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        const ProgramResult up = zelvo({"upload", film, "--project", project, "--quality", "none", "--name", c.what});
        EXPECT_EQ(up.status, 0) << up.err;
        EXPECT_EQ(linesWith(up.err, "日志写不进"), 1u) << up.err;
        EXPECT_NE(up.err.find("上传完成"), std::string::npos) << up.err;
    }
}
