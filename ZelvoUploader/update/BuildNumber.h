// The running program's build number, which the release check compares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zelvo {

// A decimal integer: an optional leading "+" or "-", then digits only, within
// 64 bits. Anything else ("1.2", "", "12a") counts as 0.
std::int64_t parseBuild(std::string_view text);

// The build number compiled into this program.
std::int64_t compiledBuild();

// The "build" text of a bundle's metadata file, read by `parseBuild`; "0"
// when the file, the key or a text value is missing.
std::int64_t bundleBuild(const std::filesystem::path& bundle);

} // namespace zelvo
