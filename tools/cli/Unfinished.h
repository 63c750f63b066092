// Unfinished uploads from the command line: finding the one that `zelvo
// upload` continues, and `zelvo unfinished [--drop]`.
#pragma once

#include <filesystem>
#include <string>

#include "job/Job.h"

namespace zelvo::cli {

// The signed-in account as the client remembers it (the window's setting).
std::string rememberedAccount();

// Drops the unfinished uploads of the remembered account on this site that
// waited too long (abort sent), then sweeps the store.
void tidyUnfinished(const ZelvoAPI& api, const JournalStore& store);

// The journal `zelvo upload` runs: the unfinished upload of the same file to
// the same project on this site and account (said on stderr), or a new one.
// `restart` drops such an upload first (abort sent, files removed). One made
// with other choices (name, renditions, `--raw`) is a UsageError that names
// each difference and `--restart`; nothing is sent or encoded then.
Journal journalForUpload(const ZelvoAPI& api, const JournalStore& store, const std::filesystem::path& file,
                         const JobOptions& opt, bool restart);

} // namespace zelvo::cli
