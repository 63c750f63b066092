// One private scratch file or folder per fuzzing process, reused for every
// input, so that a run does not fill the temporary folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace zelvo::fuzz {

inline std::filesystem::path scratchFolder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// Writes `bytes` to `name` inside the scratch folder and answers its path.
inline std::filesystem::path scratchFile(std::string_view name, const std::uint8_t* data, std::size_t size)
{
    std::filesystem::path file = scratchFolder() / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    if (!out)
        std::abort();
    return file;
}

} // namespace zelvo::fuzz
