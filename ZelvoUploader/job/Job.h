// One upload of one movie file as a new version of a project, with its
// poster and renditions. Runs step by step on the calling thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "job/JobEvent.h"
#include "job/Journal.h"
#include "media/MediaInfo.h"
#include "service/Records.h"
#include "service/ZelvoAPI.h"

namespace zelvo {

// What the user chose for one upload.
struct JobOptions {
    std::string projectId;
    std::string name;           // non-empty; the caller trims it
    std::vector<int> qualities; // renditions by short side; any order
    bool rawOriginal = false;   // send the source itself as the main file
};

struct JobResult {
    VersionInfo version;
    std::vector<std::string> failures; // "720p：…", in processing order
    std::vector<int> renditions;       // the ones made, in processing order
};

// Told the result so far once the main file is complete (the version now
// exists) and after each rendition, so that a caller cancelled later can
// still name the version; optional.
using StepFn = std::function<void(const JobResult& sofar)>;

// Throws CancelledError when `stop` fires; any other failure of the main
// file ends the job with that error (its upload aborted). Keeps no journal:
// an interrupted job starts from the beginning next time.
JobResult runJob(const ZelvoAPI& api, const std::filesystem::path& file, const MediaInfo& info, const JobOptions& opt,
                 const JobEventFn& events, std::stop_token stop = {}, const StepFn& step = {});

// What the job asks of its caller; what it tells goes through its events
// (Sending and Acknowledged when an upload begins or begins again and after
// each part, Notice when a part of the job starts afresh, Kept only when
// something was kept).
struct JobHooks {
    StepFn step;
    // Asked when `stop` fires: true when the program is being ended rather
    // than the upload cancelled (no abort then; journal and files stay).
    std::function<bool()> interrupted;
    // Make each file only once the one before is sent, instead of making the
    // next rendition while a file uploads.
    bool oneStepAtATime = false;
    // Free bytes where the work files go, or none when not known (nothing is
    // then made ahead); the disk is asked when unset.
    std::function<std::optional<std::uintmax_t>(const std::filesystem::path& folder)> freeSpace;
};

// A journal for a new job of `file` with these options (not yet saved).
Journal newJournal(const std::string& site, const std::string& account, const std::filesystem::path& file,
                   const JobOptions& opt);
JobOptions optionsOf(const Journal& journal);

// The job kept in `journal`: a new one, or one an earlier run left, which
// goes on where it stopped (the acknowledged parts of the upload under way
// are not sent again). The journal is saved to `store` after every step and
// every acknowledged part. Every request follows the service's one failure
// rule (RequestPolicy.h):
// - temporary failures past their last retry, and a session that ended
//   (401), keep journal, work files and the site's upload for the next run
//   (a Kept event), as does an interruption (JobHooks::interrupted);
// - an upload or version the site has forgotten (404/410) starts afresh,
//   told as a Notice event;
// - any other refusal aborts the upload under way and fails the job (a
//   rendition: noted, and the job goes on); a cancel aborts and ends it.
// Success, failure and cancellation remove the journal and the work files.
JobResult runJob(const ZelvoAPI& api, Journal& journal, const JournalStore& store, const MediaInfo& info,
                 const JobEventFn& events, std::stop_token stop, const JobHooks& hooks);

// Drops an unfinished job: abort for the upload under way (any failure
// ignored), journal and work folder removed.
void dropJournal(const ZelvoAPI& api, const Journal& journal, const JournalStore& store) noexcept;

} // namespace zelvo
