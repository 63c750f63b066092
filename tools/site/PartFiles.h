// An upload's bytes on disk: one file that every part is written into at its
// own offset, (n − 1) × part size, as it arrives, and one small record per
// part with its digest and size. Completing checks the records and moves
// the file into place, so it takes the same time for any size of file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Routes.h"

namespace zelvo::site {

// Streams the body into `file` (via a temporary file in `tmpDir`) while
// taking its SHA-256; returns the hex digest. Fail 413 when the body is
// longer than `maxBytes`, Fail 408 when it does not arrive whole.
std::string receiveFile(Body& body, const std::filesystem::path& tmpDir, const std::filesystem::path& file,
                        std::int64_t maxBytes);

struct ListedPart {
    std::int64_t number;
    std::string etag;
};

class UploadFile {
public:
    UploadFile(std::filesystem::path dir, std::int64_t partSize) : dir_(std::move(dir)), partSize_(partSize) {}

    // Writes part `n` at its offset and syncs it before answering its
    // entity tag, so an acknowledged part survives a crash. Two sends of one
    // part take turns: the record always describes the bytes on disk. Fail
    // 413 for a part longer than the part size, 408 for a body that did not
    // arrive whole (a temporary failure), 409 when the upload was closed
    // meanwhile.
    std::string writePart(Body& body, std::int64_t n);

    // Ends every write (a write under way stops before its next piece);
    // `reopen` allows them again after a failed completion.
    void close();
    void reopen();

    // With the upload closed: checks the listed parts against the records
    // and moves the file to `dest`. Fail 400 names what does not fit.
    void publish(const std::vector<ListedPart>& parts, std::int64_t expectedSize, const std::filesystem::path& dest);

    // The data file's path (its modification time is the last part's).
    std::filesystem::path dataFile() const { return dir_ / "data"; }

private:
    std::shared_ptr<std::mutex> partLock(std::int64_t n);
    std::filesystem::path stagingFile(std::int64_t n) const { return dir_ / (std::to_string(n) + ".new"); }

    std::filesystem::path dir_;
    std::int64_t partSize_;
    std::shared_mutex gate_; // writes share it; closing takes it alone
    bool closed_ = false;
    std::mutex locksMutex_;
    std::map<std::int64_t, std::weak_ptr<std::mutex>> partLocks_;
};

// The open uploads' files by upload id; every request about one upload
// shares one UploadFile.
class UploadFiles {
public:
    std::shared_ptr<UploadFile> get(const std::string& uploadId, const std::filesystem::path& dir,
                                    std::int64_t partSize);
    void forget(const std::string& uploadId);

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<UploadFile>> files_;
};

} // namespace zelvo::site
