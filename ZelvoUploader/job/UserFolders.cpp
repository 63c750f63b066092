/*
 * Works out the uploader's folders from the environment and sets owner-only permissions on folders
 * and files.
 */
#include "UserFolders.h"

#include <cstdlib>

namespace zelvo {

namespace fs = std::filesystem;

namespace {

// An XDG variable counts only when it holds an absolute path.
fs::path xdgFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    // A relative or unset value falls through to HOME, and an unusable HOME to the temporary
    // folder, so the state folder may become /tmp/.local/state/zelvo-uploader.
    if (value && value[0] == '/')
        return fs::path(value) / "zelvo-uploader";
    const char* home = std::getenv("HOME");
    fs::path base = home && home[0] == '/' ? fs::path(home) : fs::temp_directory_path();
    return base / fallback / "zelvo-uploader";
}

} // namespace

fs::path userStateFolder()
{
    return xdgFolder("XDG_STATE_HOME", ".local/state");
}

fs::path userCacheFolder()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

void makePrivateFolder(const fs::path& folder)
{
    fs::create_directories(folder);
    // Set apart from the creation, since create_directories leaves an existing folder's mode
    // alone.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

void makePrivateFile(const fs::path& file)
{
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
}

} // namespace zelvo
