// The release manifest and the update archives, from the folder given with
// --releases: "<dir>/latest.json" as it is, and "<dir>/<name>.zip".
#pragma once

#include <filesystem>

#include "Routes.h"

namespace zelvo::site {

void addReleaseRoutes(Routes& routes, const std::filesystem::path& dir);

// A plain archive name: letters, digits, ".", "_" and "-", ending in ".zip",
// not starting with a dot.
bool isArchiveName(const std::string& name);

} // namespace zelvo::site
