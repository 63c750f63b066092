// A program installed by the system's package manager is updated by it, not
// by itself. Such a package installs a marker file in the program's shared
// data (PREFIX/share/zelvo-uploader/system-package, PREFIX being the folder
// above the program's bin/); a build run from its build folder, a
// `cmake --install` and the relocatable bundle have none.
#pragma once

#include <filesystem>

namespace zelvo {

inline constexpr const char* kSystemPackageMarker = "share/zelvo-uploader/system-package";

// Whether `executable` (this program when not given) has the marker.
bool installedBySystemPackage(const std::filesystem::path& executable);
bool installedBySystemPackage();

} // namespace zelvo
