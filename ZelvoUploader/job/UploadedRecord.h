// The films already uploaded, by path, size and modification time, with the
// site, account and project each went to and the version it made, so that
// neither `zelvo upload` with several films, `zelvo watch` nor the window
// sends a film twice to the same place, across restarts. One small JSON file
// in the user's state folder (0600), replaced durably on every change and
// read and changed under a lock, so that both programs may use it at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "job/Journal.h"

namespace zelvo {

// Where a film goes: the site's base address, the signed-in account (its
// e-mail address) and the project.
struct UploadTarget {
    std::string site;
    std::string account;
    std::string projectId;
};

// The version a film made.
struct UploadedFilm {
    std::string address; // the version's page
    std::string versionId;
    std::int64_t number = 0; // 0 when a record of an older build did not keep it
    std::vector<int> renditions;
    std::vector<std::string> failures;
};

class UploadedRecord {
public:
    // …/zelvo-uploader/uploaded.json in the user's state folder.
    UploadedRecord();
    explicit UploadedRecord(std::filesystem::path file);

    // The latest version `film`, as it is now (size and modification time)
    // or with `stamp`, made at `to`. An entry of an older build, which kept
    // no account, counts for any account of its site and project (both read
    // from its address).
    std::optional<UploadedFilm> find(const std::filesystem::path& film, const FileStamp& stamp,
                                     const UploadTarget& to) const;
    bool contains(const std::filesystem::path& film, const UploadTarget& to) const;
    bool contains(const std::filesystem::path& film, const FileStamp& stamp, const UploadTarget& to) const;
    // Remembers `film` as uploaded to `to` with `stamp` (what it was when
    // the upload began). Throws the file system's error.
    void add(const std::filesystem::path& film, const FileStamp& stamp, const UploadTarget& to,
             const UploadedFilm& made) const;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

} // namespace zelvo
