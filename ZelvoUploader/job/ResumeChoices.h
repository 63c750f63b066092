// Whether an unfinished upload may be continued for a new request, and the
// unfinished uploads that have waited too long.
#pragma once

#include <string>
#include <vector>

#include "job/Job.h"

namespace zelvo {

// What the request `now` asks differently from the upload kept in
// `earlier` (version name, renditions, the original sent as it is), one
// Chinese line each; empty when they match. Site, account, project and film
// are what pairs the two in the first place.
std::vector<std::string> choiceDifferences(const Journal& earlier, const JobOptions& now);

// Whether going on with `journal` would start its film afresh anyway:
// nothing of it is on the site yet, or the film changed since. The new
// request's choices then simply apply.
bool startsAfresh(const Journal& journal);

// The unfinished upload in `journals` of `film` to `projectId` on this site
// and account (the newest), or none.
const Journal* unfinishedFor(const std::vector<Journal>& journals, const std::string& site, const std::string& account,
                             const std::string& film, const std::string& projectId);

// Drops the unfinished uploads of `account` on the client's site that are
// older than `kUnfinishedLifetime`: abort sent (failures ignored), journal
// and work files removed.
void dropExpired(const ZelvoAPI& api, const std::string& account, const JournalStore& store) noexcept;

} // namespace zelvo
