// How `zelvo upload` ends once the version exists: the address (or one JSON
// object) on stdout, failures and a closing line naming the version on
// stderr, and the exit status that tells a script what was made.
#pragma once

#include <string>
#include <vector>

#include "job/Job.h"

namespace zelvo::cli {

struct UploadEnd {
    std::string address;    // the version's page on the site
    JobResult result;       // as far as the job got
    std::vector<int> asked; // the renditions the job was given
    bool cancelled = false; // Ctrl-C after the version was made
    // Several films at once: the film (also in the JSON object) and the
    // "[2/5] a.mp4" that starts each of its lines on stderr.
    std::string file = {};
    std::string label = {};
};

// Prints and returns kExitDone, kExitPartly or kExitCancelled.
int reportUpload(const UploadEnd& end, bool json);

// Only what goes to stdout: the address, or the JSON object.
void printVersion(const UploadEnd& end, bool json);

} // namespace zelvo::cli
