// `zelvo upload` with several films or a folder: every film in turn, each as
// its own version with its renditions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "media/MediaInfo.h"

namespace zelvo::cli {

struct UploadRequest {
    std::vector<std::string> operands; // films and folders, in the order given
    std::string projectId;
    std::optional<std::string> name;
    std::optional<std::vector<int>> wanted; // --quality
    bool raw = false;
    bool json = false;
    bool restart = false;
    bool again = false; // send films already made there too
    bool oneStepAtATime = false;
};

int runUploadBatch(const UploadRequest& request);

// The asked renditions this film offers (largest first), or without a
// choice 1080p and 720p as far as it offers them; never a refusal.
std::vector<int> qualitiesOffered(const std::optional<std::vector<int>>& wanted, const MediaInfo& info);

} // namespace zelvo::cli
