/*
 * Looks for the marker file under the folder two levels above the executable, so /usr/bin/x is
 * checked below /usr. The running program is found through /proc/self/exe, and a failed lookup
 * counts as no marker.
 */
#include "SystemPackage.h"

#include <system_error>

namespace zelvo {

namespace fs = std::filesystem;

bool installedBySystemPackage(const fs::path& executable)
{
    std::error_code ec;
    const fs::path prefix = executable.parent_path().parent_path();
    return !prefix.empty() && fs::is_regular_file(prefix / kSystemPackageMarker, ec);
}

bool installedBySystemPackage()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return !ec && installedBySystemPackage(self);
}

} // namespace zelvo
