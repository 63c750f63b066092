// Arbitrary bytes as a downloaded update archive: unpacking either fails
// with UnzipError or writes only inside its folder, and checking the
// signature of what came out answers without crashing. Nothing outside the
// extraction folder may change.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "ScratchFile.h"
#include "update/BundleLayout.h"
#include "update/BundleSignature.h"
#include "update/SafeUnzip.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fs::path zip = zelvo::fuzz::scratchFile("update.zip", data, size);
    fs::path scratch = zelvo::fuzz::scratchFolder();
    fs::path folder = scratch / "unpacked";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directory(folder);
    const std::set<std::string> before = listing(scratch);

    zelvo::UnzipLimits limits;
    limits.maxBytes = 16 << 20;
    limits.maxEntries = 2000;
    try {
        zelvo::unzipInto(zip, folder, limits);
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == zelvo::kBundleExtension) {
                (void)zelvo::bundleSignatureProblem(entry.path());
                (void)zelvo::bundleTeam(entry.path());
                (void)zelvo::readBundleMetadata(entry.path());
            }
    } catch (const zelvo::UnzipError&) {
    } catch (const fs::filesystem_error&) {
        // A folder the archive left unreadable for its own owner.
    }
    if (listing(scratch) != before)
        __builtin_trap(); // something landed next to the extraction folder

    // Folders the archive made unsearchable must still go.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder, ec);
    return 0;
}
