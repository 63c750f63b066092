// The log file and what the log shows of a request: rotation at the size
// limit with the number of files kept, private modes, and the headers and
// addresses with their secrets left out.
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/Log.h"
#include "service/RequestLog.h"
#include "support/TempDir.h"

using namespace zelvo;
namespace fs = std::filesystem;

namespace {

// std::getline drops the newline, and a final newline adds no empty element, so the size is the
// number of lines.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Keeps the permission bits alone, without the file type. A failed stat gives -1, which matches no
// expected mode.
int mode(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

TEST(LogFile, RotatesAtTheLimitAndKeepsItsFiles)
{
    const test::TempDir dir;
    LogSettings settings;
    settings.folder = dir / "log";
    settings.name = "zelvo";
    settings.rotateAt = 1000;
    // The count includes the file being written: that one, ".1" and ".2" make three, so ".3" must
    // not appear.
    settings.files = 3;
    LogFile log(settings);
    // Each message is 47 or 48 characters before its stamp, so 100 of them pass 4700 bytes. Three
    // files of 1000 bytes can't hold that, and the oldest lines must go.
    for (int i = 0; i < 100; ++i)
        log.write("event " + std::to_string(i) + std::string(40, '.'));

    const fs::path file = log.path();
    for (const fs::path& p : {file, fs::path(file.string() + ".1"), fs::path(file.string() + ".2")}) {
        ASSERT_TRUE(fs::exists(p)) << p;
        EXPECT_LE(fs::file_size(p), 1000u) << p;
        EXPECT_EQ(mode(p), 0600) << p;
    }
    EXPECT_FALSE(fs::exists(file.string() + ".3"));
    EXPECT_EQ(mode(settings.folder), 0700);

    // The kept lines are the newest, in order, each stamped and whole.
    const std::vector<std::string> kept = linesOf(lastLogLines(file, 1000));
    // With a space and a newline a line is at least 49 bytes, so one 1000-byte file holds 20 at
    // most; more than 20 proves that rotated files are read too.
    ASSERT_GT(kept.size(), 20u);
    ASSERT_LT(kept.size(), 40u);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        // If 30 lines are kept, they must be events 70 to 99.
        const std::string want = "event " + std::to_string(100 - kept.size() + k) + std::string(40, '.');
        EXPECT_TRUE(kept[k].ends_with(" " + want)) << kept[k];
        EXPECT_EQ(kept[k][4], '-') << kept[k]; // 2026-12-17T…
    }
    EXPECT_EQ(linesOf(lastLogLines(file, 5)), std::vector<std::string>(kept.end() - 5, kept.end()));
}

TEST(RequestLog, HeadersAndAddressesWithoutSecrets)
{
    // Header names keep their case, and "cookie:" without a space is still recognised. A request
    // line loses its query but keeps method, path and version.
    const struct {
        std::string line, shown;
    } headers[] = {
        {"Cookie: zelvo_session=abc123", "Cookie: …"},
        {"cookie:zelvo_session=abc123", "cookie: …"},
        {"Set-Cookie: zelvo_session=abc123; Path=/; HttpOnly", "Set-Cookie: …"},
        {"Authorization: Bearer abc123", "Authorization: …"},
        {"Proxy-Authorization: Basic abc123", "Proxy-Authorization: …"},
        {"X-CSRF-Token: abc123", "X-CSRF-Token: …"},
        {"Content-Type: application/json", "Content-Type: application/json"},
        {"PUT /api/zelvo/up/part?uploadId=abc123&partNumber=2 HTTP/1.1", "PUT /api/zelvo/up/part HTTP/1.1"},
        {"HTTP/1.1 200 OK", "HTTP/1.1 200 OK"},
    };
    for (const auto& h : headers)
        EXPECT_EQ(redactedHeader(h.line), h.shown);
    EXPECT_EQ(pathOf("http://127.0.0.1:8080/api/zelvo/up/part?uploadId=abc123#x"), "/api/zelvo/up/part");
    // User and password are left out, and an address without a path gives "/".
    EXPECT_EQ(pathOf("https://user:pw@example.com"), "/");
}
