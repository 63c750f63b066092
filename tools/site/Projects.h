// The signed-in creator's projects: list and create.
#pragma once

#include "Routes.h"
#include "Store.h"

namespace zelvo::site {

Json projectJson(const ProjectRec& p);
// With the store locked: the caller's own project, or Fail 404.
ProjectRec& ownProject(State& state, const AccountRec& owner, const std::string& id);

void addProjectRoutes(Routes& routes, Store& store);

} // namespace zelvo::site
