/*
 * Creates a uniquely named directory for the object's lifetime, then deletes it recursively.
 */
#include "TempDir.h"

#include <cstdlib>
#include <string>

namespace zelvo::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::filesystem::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    path_ = pattern;
}

TempDir::~TempDir()
{
    // Errors land in ec and are dropped, since a destructor must not throw.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace zelvo::test
