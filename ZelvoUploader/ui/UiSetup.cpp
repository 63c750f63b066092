#include "ui/UiSetup.h"

#include "ui/IconProvider.h"

#include <QQmlEngine>

namespace zelvo::ui {

void prepare(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("zelvo"), new IconProvider);
}

} // namespace zelvo::ui
