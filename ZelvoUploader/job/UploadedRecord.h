// The films already uploaded from watched folders, by path, size and
// modification time, so that neither the command line's watcher nor the
// window uploads a film twice, across restarts. One small JSON file in the
// user's state folder (0600), replaced durably on every change and read and
// changed under a lock, so that both programs may use it at once.
#pragma once

#include <filesystem>
#include <string>

#include "job/Journal.h"

namespace zelvo {

class UploadedRecord {
public:
    // …/zelvo-uploader/uploaded.json in the user's state folder.
    UploadedRecord();
    explicit UploadedRecord(std::filesystem::path file);

    // Whether `film`, as it is now (size and modification time), was uploaded.
    bool contains(const std::filesystem::path& film) const;
    bool contains(const std::filesystem::path& film, const FileStamp& stamp) const;
    // Remembers `film` as uploaded with `stamp` (what it was when the upload
    // began), with the version's address. Throws the file system's error.
    void add(const std::filesystem::path& film, const FileStamp& stamp, const std::string& address) const;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

} // namespace zelvo
