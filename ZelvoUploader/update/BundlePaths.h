// Path rules shared by the unpacker and the signature: names stay inside the
// bundle, and so do the links.
#pragma once

#include <string_view>

namespace zelvo {

// A relative path of plain names: not empty, not absolute, no "." or ".."
// component, no empty component, no control character.
bool isPlainRelativePath(std::string_view path);

// Whether a link at `linkPath` (relative to the root, plain) with the text
// `target` resolves inside the root. The target must be relative; it may
// climb with leading ".." no higher than the root, and may not climb again
// after a name, since a name can itself be a link and make a later ".."
// leave the root.
bool linkStaysInside(std::string_view linkPath, std::string_view target);

} // namespace zelvo
