// One upload of one movie file as a new version of a project, with its
// poster and renditions. Runs step by step on the calling thread.
#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "media/MediaInfo.h"
#include "service/Records.h"
#include "service/ZelvoAPI.h"

namespace zelvo {

// What the user chose for one upload.
struct JobOptions {
    std::string projectId;
    std::string name;             // non-empty; the caller trims it
    std::vector<int> qualities;   // renditions by short side; any order
    bool rawOriginal = false;     // send the source itself as the main file
};

struct JobResult {
    VersionInfo version;
    std::vector<std::string> failures;   // "720p：…", in processing order
    std::vector<int> renditions;         // the ones made, in processing order
};

// Stage text and fraction; called from whatever thread makes progress.
using ReportFn = std::function<void(const std::string& stage, double fraction)>;

// Told the size in bytes of each file just before its upload begins (for
// transfer speeds); optional.
using SizeFn = std::function<void(std::int64_t bytes)>;

// Told the result so far once the main file is complete (the version now
// exists) and after each rendition, so that a caller cancelled later can
// still name the version; optional.
using StepFn = std::function<void(const JobResult& sofar)>;

// Throws CancelledError when `stop` fires; any other failure of the main
// file ends the job with that error.
JobResult runJob(const ZelvoAPI& api, const std::filesystem::path& file, const MediaInfo& info,
                 const JobOptions& opt, const ReportFn& report, std::stop_token stop = {},
                 const SizeFn& uploading = {}, const StepFn& step = {});

} // namespace zelvo
