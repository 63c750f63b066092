// The window's language: Chinese on a Chinese desktop, with Qt's own texts
// (dialog buttons, the drawn file chooser) in Chinese too; English elsewhere.
#pragma once

class QCoreApplication;

namespace zelvo::ui {

// On a Chinese desktop installs Qt's Chinese catalogues from Qt's
// translations folder, and the few texts of the drawn file chooser those
// catalogues lack; elsewhere the window's English catalogue. Opens the core's
// gettext catalogue either way. Call once at start.
void installTranslations(QCoreApplication& app);

} // namespace zelvo::ui
