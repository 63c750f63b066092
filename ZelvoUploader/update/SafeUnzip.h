// Unpacks a zip archive into a folder with libarchive, refusing anything
// that would land outside the folder. Entries get the modes a bundle holds:
// every folder 0755, a file 0755 when it is executable and 0644 otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace zelvo {

// The archive is damaged, or holds an entry that is refused: an absolute
// name, a ".." component, a link that leaves the folder, a hard link, a
// special file, a duplicate name, a file with the set-id, sticky or group or
// other write bits, or more than the size limit.
class UnzipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UnzipLimits {
    std::uint64_t maxBytes = 4ull << 30; // unpacked contents, all entries together
    std::uint64_t maxEntries = 200000;
};

void unzipInto(const std::filesystem::path& archive, const std::filesystem::path& folder,
               const UnzipLimits& limits = {});

} // namespace zelvo
