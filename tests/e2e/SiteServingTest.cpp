/*
 * Checks what the site hands out over plain GET requests: which addresses it refuses, the release
 * manifest and archive, and the studio and version pages. The tests first create content through
 * the client or write files straight to disk, then fetch without the client and compare status and
 * body. The studio test adds a second cookie jar to play a browser that signs in by itself.
 */
#include <fstream>

#include "SiteFixture.h"

using namespace zelvo;
using namespace zelvo::test;

TEST_F(SiteTest, NoRequestReachesFilesOutsideItsPlace)
{
    ZelvoAPI api = signedIn();
    Project p = api.createProject("片", 25);
    auto file = randomFile("film.mp4", 1000);
    UploadStart start = startVersion(api, p.id, file);
    std::string path = versionPath(p.id, *start.versionId);
    api.complete<VersionInfo>(path, start.uploadId, api.uploadParts(file, path, start));
    // Both files lie beside the data folder and hold a word that the loop below looks for in each
    // answer.
    std::ofstream(dir / "secret.zip") << "secret";
    std::ofstream(dir / "releases-secret.txt") << "secret";

    // Dots and slashes are percent-encoded because an HTTP client may fold a plain "../" before
    // sending; this way the site has to deal with them after decoding.
    const std::vector<std::string> hostile{
        "/zelvo/media/" + p.id + "/" + *start.versionId + "/..%2F..%2F..%2Fstate.json",
        "/zelvo/media/%2E%2E/%2E%2E/state.json",
        "/zelvo/media/" + p.id + "/%2E%2E/main",
        "/zelvo/p/%2E%2E%2F%2E%2E?v=%2E%2E",
        "/zelvo-app/..%2Fsecret.zip",
        "/zelvo-app/%2E%2E%2Fdata%2Fstate.json",
        "/zelvo-app/.hidden.zip",
        "/zelvo-app/state.json",
    };
    for (const auto& target : hostile) {
        auto answer = fetch("GET", target);
        EXPECT_EQ(answer.status, 404) << target;
        // The body is checked as well as the status, since an error page could still quote what
        // was found.
        EXPECT_EQ(answer.body.find("passwordHash"), std::string::npos) << target;
        EXPECT_EQ(answer.body.find("secret"), std::string::npos) << target;
    }

    // API ids are checked the same way, signed in or not.
    for (const std::string& id : {std::string("..%2F..%2Fstate.json"), std::string("%2E%2E"), p.id + "x"}) {
        try {
            api.json<UploadStart>("POST", "/projects/" + id + "/versions",
                                  nlohmann::json{{"name", "a.mp4"},
                                                 {"size", 1},
                                                 {"type", "video/mp4"},
                                                 {"duration", 1},
                                                 {"width", 1},
                                                 {"height", 1}});
            // Reached only when the call did not throw. The last id is a real one with an extra
            // letter, so it is well formed but unknown.
            ADD_FAILURE() << id;
        } catch (const APIError& e) {
            EXPECT_EQ(e.status(), 404) << id;
        }
    }
}

TEST_F(SiteTest, ReleaseManifestAndArchiveAsStored)
{
    auto releases = dir / "releases";
    std::filesystem::create_directories(releases);
    const std::string manifest = R"({"version":"1.2","build":7,"zip":"/zelvo-app/ZelvoUploader-7.zip","sha256":"ab"})";
    std::ofstream(releases / "latest.json") << manifest;
    auto archive = randomFile("ZelvoUploader-7.zip", 100 * 1024);
    // The original stays outside the releases folder and serves for the comparison later.
    std::filesystem::copy_file(archive, releases / "ZelvoUploader-7.zip");
    // The link is made before its target, which the next line writes. By the time of the request
    // the target exists, so the 404 is about the link and not about a missing file.
    std::filesystem::create_symlink(dir / "releases-outside.zip", releases / "link.zip");
    std::ofstream(dir / "releases-outside.zip") << "outside";
    // The fixture has already started a site without releases; this replaces it on the same data.
    start({"--releases", releases.string()});

    auto m = fetch("GET", "/zelvo-app/latest.json");
    EXPECT_EQ(m.status, 200);
    EXPECT_EQ(mediaType(m.contentType), "application/json");
    EXPECT_EQ(m.body, manifest);
    auto z = fetch("GET", "/zelvo-app/ZelvoUploader-7.zip");
    EXPECT_EQ(z.status, 200);
    // Comparing inside EXPECT_TRUE keeps 100 KiB of binary out of the failure message.
    EXPECT_TRUE(z.body == readAll(archive));
    EXPECT_EQ(fetch("GET", "/zelvo-app/link.zip").status, 404);
    EXPECT_EQ(fetch("GET", "/zelvo-app/missing.zip").status, 404);

    // Faults reach the manifest too, for the updater's tests.
    fault({{"method", "GET"}, {"path", "/zelvo-app/latest.json"}, {"answers", {{{"status", 503}}}}});
    // The script holds one answer: the first request uses it up and the second gets the stored
    // manifest again.
    EXPECT_EQ(fetch("GET", "/zelvo-app/latest.json").status, 503);
    EXPECT_EQ(fetch("GET", "/zelvo-app/latest.json").status, 200);
}

TEST_F(SiteTest, StudioListsTheCreatorsVersions)
{
    ZelvoAPI api = signedIn();
    // Project and file name both carry HTML characters, to be found escaped on the pages below.
    Project p = api.createProject("<script>x</script>", 25);
    auto file = randomFile("我的片 & <v>.mp4", 10);
    UploadStart start = startVersion(api, p.id, file);
    std::string path = versionPath(p.id, *start.versionId);
    api.complete<VersionInfo>(path, start.uploadId, api.uploadParts(file, path, start));

    // The browser does not share the uploader's cookies: it signs in itself.
    auto form = fetch("GET", "/zelvo/studio");
    EXPECT_EQ(form.status, 401);
    EXPECT_NE(form.body.find("action=\"/zelvo/login\""), std::string::npos);
    CookieStore browser((dir / "browser.jar").string());
    TransferSettings asBrowser;
    asBrowser.cookies = &browser;
    // The password goes into the form body as given, so callers encode it themselves: ":" is
    // written %3A. An Origin header is sent only when one is passed.
    auto post = [&](const std::string& password, const std::string& origin = "") {
        std::string body = "email=demo%40example.com&password=" + password;
        HttpRequest r{
            "POST", site->base() + "/zelvo/login", {{"content-type", "application/x-www-form-urlencoded"}}, body};
        if (!origin.empty())
            r.headers.emplace_back("Origin", origin);
        return perform(r, asBrowser);
    };
    EXPECT_EQ(post("wrong").status, 401);
    EXPECT_EQ(post("s3cret%3Awith%3Acolons", "http://evil.example").status, 403);
    // The post before had the right password but a foreign Origin. Still being refused here shows
    // that it left no session in the jar.
    EXPECT_EQ(perform({"GET", site->base() + "/zelvo/studio", {}, std::nullopt}, asBrowser).status, 401);
    // The 303 is the redirect itself, not the page behind it. The session cookie is now in the
    // jar, and the next request carries it.
    EXPECT_EQ(post("s3cret%3Awith%3Acolons", site->base()).status, 303);
    auto studio = perform({"GET", site->base() + "/zelvo/studio", {}, std::nullopt}, asBrowser);
    EXPECT_EQ(studio.status, 200);
    EXPECT_EQ(mediaType(studio.contentType), "text/html");
    EXPECT_NE(studio.body.find("/zelvo/p/" + p.id + "?v=" + *start.versionId), std::string::npos);
    EXPECT_NE(studio.body.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
    // This holds for the whole page: even a plain script tag of the studio's own would fail it.
    EXPECT_EQ(studio.body.find("<script>"), std::string::npos);
    auto page = fetch("GET", "/zelvo/p/" + p.id + "?v=" + *start.versionId);
    EXPECT_NE(page.body.find("我的片 &amp; &lt;v&gt;.mp4"), std::string::npos);
}
