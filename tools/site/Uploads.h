// Versions and renditions arriving by multipart upload: start, parts,
// complete, abort, and the poster of a version.
#pragma once

#include <cstdint>

#include "Api.h"
#include "Store.h"

namespace zelvo::site {

void addUploadRoutes(Routes& routes, Store& store, std::int64_t partSize);

// The file name extension kept for a main file named `name` of media type `type`.
std::string mainExtension(const std::string& name, const std::string& type);
// The media type served for a main file with that extension.
std::string mediaTypeFor(const std::string& ext);

} // namespace zelvo::site
