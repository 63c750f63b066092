// What `zelvo upload` settles before it prepares or sends anything: the
// renditions to make, the version's name, and that the project exists.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "media/MediaInfo.h"
#include "service/ZelvoAPI.h"

namespace zelvo::cli {

// "1080p、720p"
std::string qualityList(const std::vector<int>& qualities);

// "1080,720", "720p", or "none" (an empty list); a UsageError otherwise.
std::vector<int> parseQualities(const std::string& text);

// The renditions to make, largest first. Without a choice: 1080 and 720 as
// far as the file offers them. A quality that was asked for but that the
// file cannot offer is a UsageError that says what it does offer.
std::vector<int> chooseQualities(const std::optional<std::vector<int>>& asked, const MediaInfo& info);

// `--name` trimmed, else the file's name without its extension, else
// "video": the window's rules. A file name that is not UTF-8 keeps its
// readable part, with a note on stderr that suggests `--name`.
std::string versionName(const std::optional<std::string>& given, const std::filesystem::path& file);

// Fails with "没有这个项目…" unless the signed-in account has the project.
void requireProject(const ZelvoAPI& api, const std::string& projectId, std::stop_token stop);

} // namespace zelvo::cli
