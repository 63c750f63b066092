/*
 * Starts the site under test and reaches it in two ways: through the real client, whose cookies
 * live in jar files in the test's folder, and through plain requests that add no cookies by
 * themselves. The two meet in the jar file, where sessionCookie finds the session that signedIn
 * left. A site must be running before any helper that sends requests. A client keeps the address
 * it was made with, so after a restart tests make a new one.
 */
#include "SiteFixture.h"

#include <fstream>
#include <random>
#include <regex>

namespace zelvo::test {

void SiteTest::start(const std::vector<std::string>& extra, const std::string& input)
{
    // The old process has to end before the new one opens the same data folder; the assignment
    // below would start the new one first.
    site.reset();
    std::vector<std::string> args{"--user",       std::string(kCreator) + ":" + kPassword + ":approved",
                                  "--user",       "wait@example.com:pw:pending",
                                  "--user",       "fan@example.com:pw:none",
                                  "--part-size",  std::to_string(kPartSize),
                                  "--test-faults"};
    args.insert(args.end(), extra.begin(), extra.end());
    site = std::make_unique<SiteProcess>(data(), args, input);
}

ZelvoAPI SiteTest::client(const std::string& jar)
{
    ZelvoAPI::Options o;
    o.cookies = std::make_shared<CookieStore>((dir / (jar + ".jar")).string());
    // A short base wait keeps tests that provoke retries quick.
    o.retryBase = std::chrono::milliseconds(1);
    return ZelvoAPI(site->base(), o);
}

ZelvoAPI SiteTest::signedIn(const std::string& jar)
{
    ZelvoAPI api = client(jar);
    api.login(kCreator, kPassword);
    return api;
}

HttpResponse SiteTest::fetch(const std::string& method, const std::string& path,
                             std::vector<std::pair<std::string, std::string>> headers, std::optional<std::string> body)
{
    HttpRequest r{method, site->base() + path, std::move(headers), std::nullopt};
    if (body)
        r.body = *body;
    return perform(r, TransferSettings{});
}

std::string SiteTest::sessionCookie(const std::string& jar)
{
    std::string text = readAll(dir / (jar + ".jar"));
    auto at = text.find("zelvo_session\t");
    if (at == std::string::npos)
        return {};
    // The value runs from the tab to the end of the line: a jar line ending in zelvo_session, tab,
    // abc gives zelvo_session=abc. If no newline follows, the count is huge and substr stops at
    // the end of the text.
    auto from = at + std::string("zelvo_session\t").size();
    return "zelvo_session=" + text.substr(from, text.find('\n', from) - from);
}

void SiteTest::fault(const nlohmann::json& script)
{
    auto answer = fetch("POST", "/__test/faults", {{"content-type", "application/json"}}, script.dump());
    // A failed ASSERT returns from this helper only; the calling test goes on without its script.
    ASSERT_EQ(answer.status, 200) << answer.body;
}

std::vector<std::pair<std::string, std::string>> SiteTest::apiHeaders(const std::string& jar)
{
    return {{"x-requested-with", "tobrin-zelvo"}, {"x-zelvo-actor", "creator"}, {"Cookie", sessionCookie(jar)}};
}

std::filesystem::path SiteTest::randomFile(const std::string& name, std::size_t size)
{
    // The size is the seed, so files of equal size hold equal bytes whatever their names, and each
    // run gets the same ones.
    std::mt19937 gen(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(gen());
    auto path = dir / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string SiteTest::readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

UploadStart SiteTest::startVersion(const ZelvoAPI& api, const std::string& projectId, const std::filesystem::path& file)
{
    nlohmann::json body{{"name", file.filename().string()},
                        {"size", fileSize(file)},
                        {"type", "video/mp4"},
                        {"duration", 1.5},
                        {"width", 320},
                        {"height", 180}};
    return api.json<UploadStart>("POST", "/projects/" + projectId + "/versions", body);
}

SiteTest::SentUpload SiteTest::sendVersion(const ZelvoAPI& api, const std::string& projectId,
                                           const std::filesystem::path& file)
{
    UploadStart start = startVersion(api, projectId, file);
    std::string path = versionPath(projectId, start.versionId.value_or(""));
    auto parts = api.uploadParts(file, path, start);
    return {start, path, parts};
}

SiteTest::SentUpload SiteTest::sendRendition(const ZelvoAPI& api, const std::string& versionPath, int quality,
                                             const std::filesystem::path& file, int width, int height)
{
    auto start = api.json<UploadStart>(
        "POST", versionPath + "/renditions",
        nlohmann::json{{"quality", quality}, {"size", fileSize(file)}, {"width", width}, {"height", height}});
    // A rendition is addressed by its quality, known beforehand, while a version's path needs the
    // id from the start answer.
    std::string path = versionPath + "/renditions/" + std::to_string(quality);
    auto parts = api.uploadParts(file, path, start);
    return {start, path, parts};
}

std::string SiteTest::pageLink(const std::string& projectId, const std::string& versionId, const std::string& marker,
                               const std::string& attr)
{
    auto page = fetch("GET", "/zelvo/p/" + projectId + "?v=" + versionId);
    EXPECT_EQ(page.status, 200);
    std::smatch m;
    // The [^>]* pieces keep the match inside one tag, and the marker has to stand before the
    // attribute in it. Both go into the pattern unescaped, so regex characters in them would act
    // as such. No match, or an empty attribute, gives an empty string.
    std::regex tag("<video[^>]*" + marker + "[^>]*\\b" + attr + "=\"([^\"]+)\"");
    if (!std::regex_search(page.body, m, tag))
        return {};
    return m[1];
}

} // namespace zelvo::test
