#pragma once

#include <QQuickImageProvider>

namespace zelvo::ui {

// Serves the module's SVG icons in any colour: "image://zelvo/<name>/<hex>",
// where <hex> is RRGGBB or AARRGGBB. The SVG files draw in "currentColor",
// which is replaced before rendering, so one file serves every tint.
class IconProvider : public QQuickImageProvider {
public:
    IconProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace zelvo::ui
