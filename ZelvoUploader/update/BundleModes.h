// The modes a bundle may carry on disk: folders 0755, files 0644 or 0755.
// The unpacker gives every entry one of these, the signer sets them before
// it signs, and the verifier accepts nothing else; so an installed bundle is
// exactly what was signed, folders included, and nobody but its owner can
// change it.
#pragma once

#include <optional>

#include <sys/types.h>

namespace zelvo {

inline constexpr mode_t kBundleFolderMode = 0755;
inline constexpr mode_t kBundleFileMode = 0644;
inline constexpr mode_t kBundleProgramMode = 0755;

// The mode a file from outside (an archive, a build) gets in a bundle: 0755
// when any execute bit is set, 0644 otherwise. None when it carries a bit a
// bundle never holds: set-user-id, set-group-id, sticky, or write for the
// group or others.
std::optional<mode_t> bundleFileMode(mode_t mode);

// Whether `mode` (permission bits of an entry on disk) is one a bundle may
// hold for a folder or a file.
bool isBundleFolderMode(mode_t mode);
bool isBundleFileMode(mode_t mode);

} // namespace zelvo
