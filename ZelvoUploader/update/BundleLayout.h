// The relocatable application folder "ZelvoUploader.app/": a launcher at its
// top, the program under bin/, and a small metadata file with the version
// and the build. The signature lives in its own folder inside.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zelvo {

inline constexpr const char* kBundleExtension = ".app";
inline constexpr const char* kBundleLauncher = "ZelvoUploader";
inline constexpr const char* kBundleMetadata = "metadata.json";
inline constexpr const char* kSignatureFolder = "_signature";

struct BundleMetadata {
    std::string version;
    std::string build; // text, as written by the build; see parseBuild
};

// The metadata of a bundle; none when the file cannot be read or is not a
// JSON object. A missing or non-text key reads as "" (version) or "0" (build).
std::optional<BundleMetadata> readBundleMetadata(const std::filesystem::path& bundle);

// The bundle this program runs from: the nearest folder above the
// executable whose name ends in ".app" and that holds a metadata file.
std::optional<std::filesystem::path> locateRunningBundle();

// Whether the bundle can be replaced: its folder is writable by this user and
// is not on a read-only mount.
bool bundleFolderWritable(const std::filesystem::path& bundle);

} // namespace zelvo
