// Qt's own texts (dialog buttons, the drawn file chooser) in Chinese, like
// the rest of the window.
#pragma once

class QCoreApplication;

namespace zelvo::ui {

// Installs Qt's Chinese catalogues from Qt's translations folder, and the few
// texts of the drawn file chooser those catalogues lack. Call once at start.
void installTranslations(QCoreApplication& app);

} // namespace zelvo::ui
