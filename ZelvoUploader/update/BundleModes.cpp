/*
 * Decides which permission bits a bundle entry may have: 0700 becomes 0755, 0775 gives none.
 */
#include "BundleModes.h"

#include <sys/stat.h>

namespace zelvo {

std::optional<mode_t> bundleFileMode(mode_t mode)
{
    if (mode & (S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH))
        return std::nullopt;
    return (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) ? kBundleProgramMode : kBundleFileMode;
}

bool isBundleFolderMode(mode_t mode)
{
    return (mode & 07777) == kBundleFolderMode;
}

bool isBundleFileMode(mode_t mode)
{
    // Drops the file type bits of a raw st_mode but keeps set-id and sticky, so those fail the
    // comparison.
    mode &= 07777;
    return mode == kBundleFileMode || mode == kBundleProgramMode;
}

} // namespace zelvo
