// One film's upload from the command line, set up once for `zelvo upload`
// (one film or several) and `zelvo watch`: the lock that keeps a film from
// going up twice at once, the uploaded-films record, the journal (continued
// when an earlier run left it), the job and its hooks, and how it ends — its
// lines, its address or JSON object, its exit status. What differs between
// the commands (labels, skipping films already made, waiting for another
// program) is a FilmWay, not a copy.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ProgressLine.h"
#include "StopOnSignal.h"
#include "job/Job.h"
#include "job/UploadedRecord.h"
#include "service/ZelvoAPI.h"

namespace zelvo::cli {

struct FilmEnd {
    enum Kind {
        Made,        // the version exists; some renditions may have failed
        MadeBefore,  // already made there as it is now: not sent again
        Busy,        // another program is sending it (FilmWay::waitWhenBusy off)
        Failed,      // nothing made, or the upload kept for later
        Cancelled,   // Ctrl-C: the whole run ends
        Interrupted, // SIGHUP or SIGTERM: the upload was kept; the run ends
    } kind = Failed;
    std::string address = {}; // Made, MadeBefore (and Cancelled after the version was made)
    JobResult result = {};    // Made, MadeBefore
    std::string error = {};   // Failed: why, for people
    bool temporary = false;   // Failed for a cause that may pass (the network, the site for a while)
    int exitStatus = 0;       // what one film alone ends the program with
};

// What the command was given, the same for each film.
struct RunChoices {
    std::string projectId;
    bool json = false;
    bool restart = false; // drop an unfinished upload of the film first
    bool oneStepAtATime = false;
};

// What kept upload's line says will happen to it.
enum class AfterKept {
    RunAgain,  // "再次运行同一命令会接着上传"
    TriedLater // the watcher tries it again itself
};

// How one command wants a film's run.
struct FilmWay {
    // Starts each line on stderr ("[2/5] a.mp4", "a.mp4") and names the
    // file in the JSON object; empty for one film alone.
    std::string label;
    // A film the record holds as it is now, for this site, account and
    // project, is said and its address given again instead of sent.
    bool skipMade = false;
    // Waits while another program sends the film; else ends Busy at once.
    bool waitWhenBusy = true;
    // Says a failure on stderr (the watcher names a failing film itself).
    bool sayFailure = true;
    AfterKept afterKept = AfterKept::RunAgain;
};

class FilmRunner {
public:
    // Tidies the unfinished uploads that waited too long. Retries of the
    // client are shown on `line`.
    FilmRunner(const RunChoices& choices, StopOnSignal& stopper, ProgressLine& line);

    // Fails with "没有这个项目…" unless the account has the project; asked
    // once. `run` asks before it sends or encodes anything (after the film's
    // unfinished upload, whose other choices are refused without a request);
    // several films and the watcher ask before the first film.
    void checkProject();

    // Uploads `file` with `opt` (its project is the one checked) and tells
    // its end on stdout and stderr.
    FilmEnd run(const std::filesystem::path& file, const MediaInfo& info, const JobOptions& opt, const FilmWay& way);

    // A film that could not even begin (not measurable, say): said on
    // stderr, and with `--json` a JSON object naming the file and the error.
    void notMade(const std::filesystem::path& file, const std::string& label, const std::string& error) const;

    // Where the films go; the watcher's record lookups use it.
    const UploadTarget& target() const { return target_; }
    const UploadedRecord& record() const { return record_; }

private:
    FilmEnd ended(const std::filesystem::path& file, const FilmWay& way, const JobOptions& opt, const JobResult& r,
                  bool cancelled);
    FilmEnd madeBefore(const std::filesystem::path& file, const FilmWay& way, const UploadedFilm& made);
    void remember(const std::filesystem::path& file, const std::string& label, const FileStamp& stamp,
                  const FilmEnd& end) const;

    RunChoices choices_;
    StopOnSignal& stopper_;
    ProgressLine& line_;
    ZelvoAPI api_;
    JournalStore store_;
    UploadedRecord record_;
    UploadTarget target_;
    bool projectChecked_ = false;
};

} // namespace zelvo::cli
