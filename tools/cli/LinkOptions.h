// `--connections N` and `--limit-rate RATE` of `upload` and `watch`: they set
// the one link control that every upload of this program shares.
#pragma once

#include <memory>
#include <string>

#include "service/LinkControl.h"

namespace zelvo::cli {

// The program's link control (made on first use, with the defaults).
std::shared_ptr<LinkControl> programLink();

// Applies `option` ("--connections" or "--limit-rate") with `value`; false
// for any other option; a UsageError for a value that is not one.
bool applyLinkOption(const std::string& option, const std::string& value);

} // namespace zelvo::cli
