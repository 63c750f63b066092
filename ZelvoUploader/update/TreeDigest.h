// A digest of a folder tree as it is on disk: every entry's type, mode, path
// and link target, and every file's contents. The swap script computes the
// same digest with find and sha256sum (`treeDigestShell`) right before it
// moves a verified bundle into place, and moves it only when the two agree.
#pragma once

#include <filesystem>
#include <string>

namespace zelvo {

// Lower-case hex SHA-256. Throws std::filesystem::filesystem_error when the
// tree cannot be read.
std::string treeDigest(const std::filesystem::path& folder);

// A shell function `tree_digest FOLDER` that prints the same digest followed
// by "  -", or nothing when FOLDER is not a folder (a link to one included).
// It trusts only find, sort and sha256sum, and fails closed: any error gives
// another digest.
const char* treeDigestShell();

} // namespace zelvo
