// `--not-on-metered` and `--not-on-battery` of `upload` and `watch`, or the
// same choices stored in the settings file shared with the window
// ("notOnMetered", "notOnBattery" set to true): uploads wait before their
// next part while the connection is metered, transcodes while the machine
// runs on battery, each said on stderr as it begins and ends. Without either
// nothing is watched.
#pragma once

#include <memory>
#include <string>

#include "job/HoldGate.h"

namespace zelvo::cli {

// Takes `option` when it is one of the two; false for any other.
bool applyNetworkPowerOption(const std::string& option);

// The program's holds, watched from the first call on when asked for;
// none when not.
std::shared_ptr<const HoldGate> programHolds();

} // namespace zelvo::cli
