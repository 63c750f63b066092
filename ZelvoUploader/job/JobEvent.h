// What an upload job tells while it runs, as data: each front end puts it
// into its own words, so that no receiver reads meaning back out of text.
#pragma once

#include <cstdint>
#include <functional>

#include "service/RetryNotice.h"

namespace zelvo {

// What the job is doing with one of its files.
enum class JobStep {
    Prepare,   // nothing under way yet
    Rewrap,    // the main file put into MP4 as it is
    Transcode, // a file encoded
    Start,     // its upload asked for (the version's, or a rendition's)
    Send,      // its parts sent
    Complete,  // its upload completed
    Poster,    // the version's poster frame made and sent
};

// Start, Send and Complete are the three requests of one file's upload.
constexpr bool isUpload(JobStep step)
{
    return step == JobStep::Start || step == JobStep::Send || step == JobStep::Complete;
}

// Why a part of the job starts afresh.
enum class JobNotice {
    SourceChanged, // the film changed since the journal began
    FileMissing,   // a work file made earlier is gone
    UploadForgot,  // the site no longer knows the upload under way
    VersionForgot, // the site no longer knows the version
};

// The main file; any other file is a rendition named by its short side.
constexpr int kMainFile = 0;

struct JobEvent {
    enum class Kind {
        Step,         // `step` of `file` reached `fraction`
        Sending,      // the upload of `file` begins (or begins again): `bytes` its size
        Acknowledged, // the site has acknowledged `bytes` of `file` in all
        Retry,        // a request of the step under way is tried again (`retry`)
        Notice,       // a part of the job starts afresh (`notice`)
        Kept,         // the job ends kept for later, its journal on disk
    };
    Kind kind = Kind::Step;
    JobStep step = JobStep::Prepare;
    int file = kMainFile;
    double fraction = 0;
    std::int64_t bytes = 0;
    JobNotice notice = JobNotice::SourceChanged;
    RetryNotice retry;

    static JobEvent at(JobStep step, int file, double fraction)
    {
        JobEvent e;
        e.step = step;
        e.file = file;
        e.fraction = fraction;
        return e;
    }
    static JobEvent of(Kind kind, int file, std::int64_t bytes)
    {
        JobEvent e;
        e.kind = kind;
        e.file = file;
        e.bytes = bytes;
        return e;
    }
    static JobEvent told(JobNotice notice)
    {
        JobEvent e;
        e.kind = Kind::Notice;
        e.notice = notice;
        return e;
    }
    static JobEvent retried(const RetryNotice& notice)
    {
        JobEvent e;
        e.kind = Kind::Retry;
        e.retry = notice;
        return e;
    }
    static JobEvent kept()
    {
        JobEvent e;
        e.kind = Kind::Kept;
        return e;
    }
};

// Called from whatever thread the job makes progress on.
using JobEventFn = std::function<void(const JobEvent&)>;

} // namespace zelvo
