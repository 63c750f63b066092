// Keeps the machine awake while an upload runs: a logind "sleep:idle" block
// lock, or the desktop portal's inhibitor where logind is not there or
// refuses. Where no bus is reachable it quietly does nothing.
#pragma once

#include <memory>

#include <QString>

namespace zelvo {

// The lock is held until the returned token is released. Asking happens in
// the background; a token released before the answer arrives lets go of the
// lock as soon as it is granted. Main thread only.
std::shared_ptr<void> inhibitSleep(const QString& who, const QString& why);

} // namespace zelvo
