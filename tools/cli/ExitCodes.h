// The exit statuses of `zelvo`, which scripts rely on (listed in `--help`),
// and the one failure that ends with the usage status.
#pragma once

#include <stdexcept>

#include "common/Messages.h"

namespace zelvo::cli {

enum ExitCode : int {
    kExitDone = 0,        // everything asked for was made
    kExitFailed = 1,      // nothing (more) was made
    kExitUsage = 2,       // bad arguments or input, found before anything was sent or encoded
    kExitPartly = 3,      // the version was made, some renditions were not
    kExitCancelled = 130, // Ctrl-C
};

// A mistake in what the user typed or piped in; `what()` is the Chinese
// sentence shown for it.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// SIGHUP or SIGTERM before anything was sent: the program ends with
// `status` (129 or 143), saying "已中断".
class InterruptedBySignal : public std::runtime_error {
public:
    explicit InterruptedBySignal(int status) : std::runtime_error(_("已中断")), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

} // namespace zelvo::cli
