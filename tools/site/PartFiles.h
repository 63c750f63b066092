// Parts on disk: one file per received part with its digest beside it, and
// the join of the listed parts into the final media file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Api.h"

namespace zelvo::site {

// Streams the body into `file` (via a temporary file in `tmpDir`) while
// taking its SHA-256; returns the hex digest. Fail 413 when the body is
// longer than `maxBytes`, Fail 400 when the connection breaks.
std::string receiveFile(Body& body, const std::filesystem::path& tmpDir, const std::filesystem::path& file,
                        std::int64_t maxBytes);

// Stores part `n` of the upload in `dir` and answers its entity tag.
std::string storePart(Body& body, const std::filesystem::path& tmpDir, const std::filesystem::path& dir,
                      std::int64_t n, std::int64_t maxBytes);

struct ListedPart {
    std::int64_t number;
    std::string etag;
};

// Checks every listed part against what was received and joins them, in
// order, into `dest` (atomically). Fail 400 names what does not fit.
void joinParts(const std::filesystem::path& dir, const std::vector<ListedPart>& parts, std::int64_t expectedSize,
               std::int64_t partSize, const std::filesystem::path& tmpDir, const std::filesystem::path& dest);

} // namespace zelvo::site
