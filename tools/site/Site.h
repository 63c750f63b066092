// The whole site: one HTTP server on 127.0.0.1 with every route, running
// until SIGTERM or SIGINT.
#pragma once

#include "Args.h"

namespace zelvo::site {

// Prints "zelvo-site listening on http://127.0.0.1:PORT" once it accepts
// connections; returns the process exit code.
int runSite(const Args& args);

} // namespace zelvo::site
