// The pages people open in a browser: the creator's studio, the page of one
// version with its videos, and the media files those pages play.
#pragma once

#include "Routes.h"
#include "Store.h"

namespace zelvo::site {

void addPageRoutes(Routes& routes, Store& store);

} // namespace zelvo::site
