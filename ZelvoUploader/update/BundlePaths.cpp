#include "BundlePaths.h"

#include <vector>

namespace zelvo {

namespace {

std::vector<std::string_view> split(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// NUL, line breaks, tabs and the other control characters: never in a
// bundle's names, so a listing of one can use them as separators.
bool hasControl(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

} // namespace

bool isPlainRelativePath(std::string_view path)
{
    if (path.empty() || path.front() == '/' || hasControl(path))
        return false;
    for (auto part : split(path))
        if (part.empty() || part == "." || part == "..")
            return false;
    return true;
}

bool linkStaysInside(std::string_view linkPath, std::string_view target)
{
    if (!isPlainRelativePath(linkPath) || target.empty() || target.front() == '/' || hasControl(target))
        return false;
    std::size_t depth = split(linkPath).size() - 1; // folders above the link
    bool named = false;
    for (auto part : split(target)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (named || depth == 0)
                return false;
            --depth;
        } else {
            named = true;
        }
    }
    return true;
}

} // namespace zelvo
