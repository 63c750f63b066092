// Unfinished uploads from the command line: finding the one that `zelvo
// upload` continues, and `zelvo unfinished [--drop]`.
#pragma once

#include <filesystem>
#include <string>

#include "job/Job.h"

namespace zelvo::cli {

// The signed-in account as the client remembers it (the window's setting).
std::string rememberedAccount();

// The journal `zelvo upload` runs: the unfinished upload of the same file to
// the same project on this site and account (said on stderr), or a new one.
// `restart` drops such an upload first (abort sent, files removed).
Journal journalForUpload(const ZelvoAPI& api, const JournalStore& store, const std::filesystem::path& file,
                         const JobOptions& opt, bool restart);

} // namespace zelvo::cli
