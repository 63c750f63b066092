/*
 * Finds the bundle around the running executable, reads its metadata and tells whether it can be
 * replaced, reporting failures as empty or false results instead of I/O exceptions.
 */
#include "BundleLayout.h"

#include <fstream>
#include <iterator>

#include <sys/statvfs.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace zelvo {

namespace fs = std::filesystem;

std::optional<BundleMetadata> readBundleMetadata(const fs::path& bundle)
{
    std::ifstream in(bundle / kBundleMetadata, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The file is a few dozen bytes; anything huge is not ours.
    std::string text;
    text.resize(64 * 1024);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // With exceptions turned off, broken JSON comes back as a discarded value, tested below.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    BundleMetadata meta{"", "0"};
    if (auto it = j.find("version"); it != j.end() && it->is_string())
        meta.version = it->get<std::string>();
    if (auto it = j.find("build"); it != j.end() && it->is_string())
        meta.build = it->get<std::string>();
    return meta;
}

std::optional<fs::path> locateRunningBundle()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    // Climbs from the executable's folder and stops at the root, which has no relative part. For
    // /opt/X.app/bin/prog it tries /opt/X.app/bin, then /opt/X.app.
    for (fs::path dir = exe.parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
        if (dir.extension() == kBundleExtension && fs::is_regular_file(dir / kBundleMetadata, ec))
            return dir;
    }
    return std::nullopt;
}

bool bundleFolderWritable(const fs::path& bundle)
{
    fs::path folder = bundle.parent_path();
    // Asks about the parent folder because renaming or removing a directory entry needs write
    // permission there.
    if (::access(folder.c_str(), W_OK) != 0)
        return false;
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return false;
    return (info.f_flag & ST_RDONLY) == 0;
}

} // namespace zelvo
