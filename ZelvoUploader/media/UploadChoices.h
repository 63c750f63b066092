// The rules of what one upload is sent with, shared by the window and the
// command line: the renditions picked from the ladder, the version's name
// and the frame rate of a project made for the opened file.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// The offered short sides that the user picked, in offered order.
std::vector<int> chosenQualities(const std::vector<int>& offered, const std::set<int>& picked);

// UTF-8 text with tabs and the Unicode space separators trimmed from both
// ends; line breaks stay.
std::string trimHorizontal(std::string_view text);

// The version name sent with an upload: trimmed, "video" when blank.
std::string uploadName(std::string_view name);

// A file name without its last extension ("a.b.mov" gives "a.b").
std::string nameWithoutExtension(std::string_view fileName);

// Frame rate a new project is created with: the opened file's rate rounded
// to three decimals when that lies in 1…240, otherwise 24.
double newProjectRate(std::optional<double> fps);

} // namespace zelvo
