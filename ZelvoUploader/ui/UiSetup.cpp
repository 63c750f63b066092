#include "ui/UiSetup.h"

#include "ui/AccessibleItem.h"
#include "ui/IconProvider.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

namespace zelvo::ui {

void prepare(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("zelvo"), new IconProvider);
    // Loading QtQuick puts its accessibility in place; ours goes in after it,
    // before any item of the window exists.
    QQmlComponent quick(&engine);
    quick.setData("import QtQuick\nItem {}\n", QUrl());
    std::unique_ptr<QObject> probe(quick.create());
    installAccessibleItems();
}

} // namespace zelvo::ui
