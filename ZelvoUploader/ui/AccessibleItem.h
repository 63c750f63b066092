// The window's items as a screen reader sees them, where Qt 6.4 falls short:
// a disabled control says so, a password field gives away only its length,
// a progress bar carries its value, a button's Press clicks it, and a
// disabled control does not act.
#pragma once

namespace zelvo::ui {

// Puts our accessible items in place of Qt Quick's own for every item made
// from now on. Call once the QtQuick module is loaded (see prepare()).
void installAccessibleItems();

} // namespace zelvo::ui
