// A zelvo-site of its own per test (part size 64 KiB, test faults on) with
// three accounts, and the real client pointed at it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SiteProcess.h"
#include "service/ZelvoAPI.h"
#include "support/TempDir.h"

namespace zelvo::test {

inline constexpr const char* kCreator = "demo@example.com";
inline constexpr const char* kPassword = "s3cret:with:colons";
inline constexpr std::int64_t kPartSize = 65536;

class SiteTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<SiteProcess> site;

    std::filesystem::path data() const { return dir / "data"; }
    // Starts (or restarts) the site on the same data folder.
    void start(const std::vector<std::string>& extra = {}, const std::string& input = {});
    void SetUp() override { start(); }

    // A client with its own cookie jar; the same jar name shares sign-ins.
    ZelvoAPI client(const std::string& jar = "main");
    ZelvoAPI signedIn(const std::string& jar = "main");

    // A plain request to the site, outside the client.
    HttpResponse fetch(const std::string& method, const std::string& path,
                       std::vector<std::pair<std::string, std::string>> headers = {},
                       std::optional<std::string> body = std::nullopt);
    // "zelvo_session=…" as the client's cookie jar `jar` holds it.
    std::string sessionCookie(const std::string& jar = "main");
    // Scripts the next answers for requests matching method and path.
    void fault(const nlohmann::json& script);
    // The fixed headers and the session cookie, for plain API requests.
    std::vector<std::pair<std::string, std::string>> apiHeaders(const std::string& jar = "main");

    std::filesystem::path randomFile(const std::string& name, std::size_t size);
    static std::string readAll(const std::filesystem::path& file);

    // Starts a version of `file` in the project and returns the start answer.
    UploadStart startVersion(const ZelvoAPI& api, const std::string& projectId, const std::filesystem::path& file);
    static std::string versionPath(const std::string& projectId, const std::string& versionId)
    {
        return "/projects/" + projectId + "/versions/" + versionId;
    }
    // An upload whose parts have all gone, ready for complete or abort.
    struct SentUpload {
        UploadStart start;
        std::string path;
        std::vector<PartDone> parts;
    };
    SentUpload sendVersion(const ZelvoAPI& api, const std::string& projectId, const std::filesystem::path& file);
    SentUpload sendRendition(const ZelvoAPI& api, const std::string& versionPath, int quality,
                             const std::filesystem::path& file, int width, int height);
    // The address in `attr="…"` of the version page's element marked `marker`.
    std::string pageLink(const std::string& projectId, const std::string& versionId, const std::string& marker,
                         const std::string& attr = "src");
};

} // namespace zelvo::test
