// A list of films under way, remembered in the state folder so that a list
// interrupted by a quit opens again as a list after the next sign-in; each
// film keeps its own journal for the upload under way.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zelvo {

struct RememberedList {
    std::string site;
    std::string account;
    std::string projectId;
    std::set<int> picked;
    bool rawOriginal = false;
    std::vector<std::filesystem::path> films; // not yet made, in list order
};

// Written atomically (0600); failures ignored: the list is a convenience,
// the films' journals are what continue their uploads.
void rememberList(const std::filesystem::path& file, const RememberedList& list) noexcept;
// Empty when there is none or it cannot be read.
std::optional<RememberedList> rememberedList(const std::filesystem::path& file) noexcept;
void forgetList(const std::filesystem::path& file) noexcept;

} // namespace zelvo
