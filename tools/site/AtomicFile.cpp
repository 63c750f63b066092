/*
 * Stores whole files with mode 0600 through writeFileDurably and reads them back in one string.
 */
#include "AtomicFile.h"

#include "common/DurableFile.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace zelvo::site {

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

void writeAtomically(const std::filesystem::path& path, std::string_view content, bool durable)
{
    writeFileDurably(path, content, 0600, durable);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("open " + path.string());
    std::ostringstream s;
    // An empty file sets the fail bit of `s`, but the result is still an empty string.
    s << in.rdbuf();
    return s.str();
}

} // namespace zelvo::site
