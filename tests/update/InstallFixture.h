// A running bundle (build 12) and a site that offers build 13, both signed
// with one throw-away key, for the installer tests.
#pragma once

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "UpdateFixtures.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "update/Sha256.h"
#include "update/Updater.h"

namespace zelvo::test {

class InstallFixture : public ::testing::Test {
protected:
    InstallFixture()
    {
        makeBundle(running, "12", &key);
        fs::create_directories(tmp / "t");
    }

    // A folder holding a signed bundle of `build` (changed by `edit` before
    // signing) as "ZelvoUploader.app".
    fs::path signedRelease(const SigningKey& by, const std::function<void(const fs::path&)>& edit = {},
                           const std::string& build = "13")
    {
        fs::path folder = tmp / ("release-" + std::to_string(++releases));
        makeBundle(folder / "ZelvoUploader.app", build, nullptr);
        if (edit)
            edit(folder / "ZelvoUploader.app");
        signBundle(folder / "ZelvoUploader.app", by);
        return folder;
    }

    // A signed release zipped as the build zips it: the archive's bytes.
    std::string release(const SigningKey& by, const std::function<void(const fs::path&)>& edit = {},
                        const std::string& build = "13")
    {
        fs::path folder = signedRelease(by, edit, build);
        zipFolder(folder, "ZelvoUploader.app", folder / "app.zip");
        return readFile(folder / "app.zip");
    }

    // The entries of a signed build-13 release, to re-pack after editing.
    std::vector<ZipEntry> releaseEntries(const SigningKey& by)
    {
        return entriesOf(signedRelease(by), "ZelvoUploader.app");
    }

    // Hand-made entries packed into an archive: its bytes.
    std::string pack(const std::vector<ZipEntry>& entries)
    {
        fs::path file = tmp / ("packed-" + std::to_string(++releases) + ".zip");
        writeZip(file, entries);
        return readFile(file);
    }

    // Serves `archive` at the zip address and a manifest for it, and lets
    // the updater find it.
    void offer(const std::string& archive, nlohmann::json manifest = nlohmann::json::object())
    {
        Sha256 hash;
        hash.update(archive);
        nlohmann::json m = {
            {"version", "1.0.13"}, {"build", 13}, {"zip", "releases/app-13.zip"}, {"sha256", hash.hex()}};
        m.update(manifest);
        server.on("GET", "/zelvo-app/latest.json", Reply::json(200, m.dump()));
        server.on("GET", "/releases/app-13.zip", Reply{200, archive, "application/zip"});
        updater.check(server.base());
        ASSERT_TRUE(updater.available());
    }

    Updater::Environment environment()
    {
        Updater::Environment env;
        env.runningBundle = [this] { return std::optional<fs::path>(running); };
        env.tempDir = tmp / "t";
        env.currentBuild = 12;
        env.checkTimeout = std::chrono::seconds(5);
        // Well above the stand-in bundle, small enough for a quick bomb.
        env.unzipLimits.maxBytes = kUnzipCap;
        return env;
    }

    static constexpr std::uint64_t kUnzipCap = 8u << 20;

    std::size_t archiveRequests() const { return server.requests("GET", "/releases/app-13.zip").size(); }

    TempDir tmp;
    TestServer server;
    SigningKey key = makeSigningKey();
    // A folder name that would run a command if a path ever reached the
    // swap script's text.
    fs::path running = tmp / "My Apps $(touch pwned) 'x\"" / "ZelvoUploader.app";
    int releases = 0;
    Updater updater{environment()};
};

} // namespace zelvo::test
