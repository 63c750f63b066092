// One film of several (`zelvo upload` with several films or a folder, and
// `zelvo watch`): the same job as a single upload, continued from its journal
// when an earlier run left it, but its end is told to the caller instead of
// ending the program, so that the next film can follow.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ProgressLine.h"
#include "StopOnSignal.h"
#include "job/Job.h"
#include "service/ZelvoAPI.h"

namespace zelvo::cli {

struct FilmEnd {
    enum Kind {
        Made,        // the version exists; some renditions may have failed
        Failed,      // nothing made, or the upload kept for later
        Cancelled,   // Ctrl-C: the whole run ends
        Interrupted, // SIGHUP or SIGTERM: the upload was kept; the run ends
    } kind = Failed;
    std::string address; // Made (and Cancelled after the version was made)
    JobResult result;    // Made
    std::string error;   // Failed: why, for people
    int exitStatus = 0;  // Cancelled or Interrupted: what the program ends with
};

struct FilmSettings {
    const ZelvoAPI* api = nullptr;
    const JournalStore* store = nullptr;
    StopOnSignal* stopper = nullptr;
    ProgressLine* line = nullptr; // also told the client's retries
    bool json = false;
    bool restart = false;
    bool oneStepAtATime = false;
};

// Uploads `file` with `opt` and prints its end: the address (or a JSON
// object naming the file) on stdout, notes on stderr starting with `label`.
FilmEnd uploadFilm(const FilmSettings& run, const std::filesystem::path& file, const MediaInfo& info,
                   const JobOptions& opt, const std::string& label);

// A film that could not even begin (not measurable, say): said on stderr, and
// with `--json` a JSON object naming the file and the error on stdout.
void reportNotMade(const FilmSettings& run, const std::filesystem::path& file, const std::string& label,
                   const std::string& error);

} // namespace zelvo::cli
