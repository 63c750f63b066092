// Unpacks a zip archive into a folder with libarchive, keeping file modes
// and refusing anything that would land outside the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace zelvo {

// The archive is damaged, or holds an entry that is refused: an absolute
// name, a ".." component, a link that leaves the folder, a hard link, a
// special file, a duplicate name, or more than the size limit.
class UnzipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UnzipLimits {
    std::uint64_t maxBytes = 4ull << 30;   // unpacked contents, all entries together
    std::uint64_t maxEntries = 200000;
};

void unzipInto(const std::filesystem::path& archive, const std::filesystem::path& folder,
               const UnzipLimits& limits = {});

} // namespace zelvo
