// The site's state: accounts, sessions, projects, versions and open uploads,
// kept in memory and saved as one JSON file in the data folder after every
// change, so a restart loses nothing. Media and parts live beside it as files.
//
// Layout of the data folder:
//   state.json
//   uploads/<uploadId>/data, <n>.rec (each part's digest and size)
//   media/<projectId>/<versionId>/main.<ext>, poster.jpg, q<quality>.mp4
//   tmp/
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::site {

struct AccountRec {
    std::string id;
    std::string email;
    std::string name;
    std::string creator; // "approved", "pending" or "none"
    std::string passwordHash;
};

struct SessionRec {
    std::string accountId;
    std::int64_t expires = 0; // Unix seconds
};

struct RenditionRec {
    std::int64_t quality = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t size = 0;
    bool ready = false;
};

struct VersionRec {
    std::string id;
    std::string name;
    std::string type; // media type of the main file
    std::string ext;  // file name extension of the main file
    std::int64_t size = 0;
    double duration = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t number = 0; // 0 until the main upload is complete
    bool hasPoster = false;
    std::map<std::int64_t, RenditionRec> renditions;
    bool ready() const { return number > 0; }
};

struct ProjectRec {
    std::string id;
    std::string owner; // account id
    std::string title;
    double fps = 0;
    std::int64_t lastNumber = 0;
    std::vector<VersionRec> versions; // in creation order
    VersionRec* version(const std::string& id);
};

struct UploadRec {
    std::string id;
    std::string projectId;
    std::string versionId;
    std::int64_t quality = 0; // 0: the version's main file
    std::int64_t size = 0;    // announced
    std::int64_t partSize = 0;
    std::int64_t width = 0; // a rendition's frame size, as announced
    std::int64_t height = 0;
    std::int64_t started = 0; // Unix seconds
};

// A completed upload, kept for a while so that a complete sent again (its
// first answer lost to a crash or a dropped connection) gets the same answer
// instead of a duplicate or an error.
struct FinishedRec {
    std::string projectId;
    std::string versionId;
    std::int64_t quality = 0;
    std::string parts;         // digest of the listed part numbers and etags
    std::int64_t finished = 0; // Unix seconds
};

struct State {
    std::vector<AccountRec> accounts;
    std::map<std::string, SessionRec> sessions; // key: token digest
    std::vector<ProjectRec> projects;
    std::map<std::string, UploadRec> uploads;
    std::map<std::string, FinishedRec> finished; // key: upload id

    AccountRec* accountById(const std::string& id);
    AccountRec* accountByEmail(const std::string& email);
    ProjectRec* project(const std::string& id);
};

class Store {
public:
    // Creates the folder layout and loads state.json when it exists.
    explicit Store(std::filesystem::path dataDir);

    // Every read or change of `state` happens under this lock; `save` writes
    // the current state and must be called with the lock held.
    std::mutex mutex;
    State state;
    void save();

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path uploadDir(const std::string& uploadId) const { return dir_ / "uploads" / uploadId; }
    std::filesystem::path mediaDir(const std::string& projectId, const std::string& versionId) const
    {
        return dir_ / "media" / projectId / versionId;
    }
    std::filesystem::path tmpDir() const { return dir_ / "tmp"; }

private:
    std::filesystem::path dir_;
};

// Ids the site hands out, and the checks that every id taken from a request
// passes before it names anything on disk.
std::string newId();       // 32 lower-case hex digits
std::string newUploadId(); // "up-" + 32 hex digits
bool isId(const std::string& s);
bool isUploadId(const std::string& s);

} // namespace zelvo::site
