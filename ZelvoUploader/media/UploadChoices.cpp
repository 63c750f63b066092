#include "media/UploadChoices.h"

#include <cmath>

namespace zelvo {

namespace {

// The tab and every character of Unicode's space-separator class, as UTF-8.
// The ideographic space matters most: Chinese input methods type it.
constexpr std::string_view kHorizontalSpace[] = {
    "\t",     " ",      "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000",
};

// The length of the space that `text` starts (or ends) with; 0 when none.
std::size_t leadingSpace(std::string_view text)
{
    for (std::string_view s : kHorizontalSpace)
        if (text.starts_with(s))
            return s.size();
    return 0;
}

std::size_t trailingSpace(std::string_view text)
{
    for (std::string_view s : kHorizontalSpace)
        if (text.ends_with(s))
            return s.size();
    return 0;
}

} // namespace

std::vector<int> chosenQualities(const std::vector<int>& offered, const std::set<int>& picked)
{
    std::vector<int> out;
    for (int q : offered)
        if (picked.contains(q))
            out.push_back(q);
    return out;
}

std::string trimHorizontal(std::string_view text)
{
    while (std::size_t n = leadingSpace(text))
        text.remove_prefix(n);
    while (std::size_t n = trailingSpace(text))
        text.remove_suffix(n);
    return std::string(text);
}

std::string uploadName(std::string_view name)
{
    std::string trimmed = trimHorizontal(name);
    return trimmed.empty() ? "video" : trimmed;
}

std::string nameWithoutExtension(std::string_view fileName)
{
    std::size_t dot = fileName.rfind('.');
    // A leading dot marks a hidden file, not an extension.
    return std::string(dot != std::string_view::npos && dot > 0 ? fileName.substr(0, dot) : fileName);
}

double newProjectRate(std::optional<double> fps)
{
    if (fps) {
        double rounded = std::round(*fps * 1000.0) / 1000.0; // halves away from zero
        if (rounded >= 1.0 && rounded <= 240.0)
            return rounded;
    }
    return 24.0;
}

} // namespace zelvo
