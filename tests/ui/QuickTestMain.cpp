#include "ui/Translations.h"
#include "ui/UiSetup.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(ZelvoUploaderPlugin)

// What a screen reader is told of an item, for the tests that read every
// screen in English.
class AccessibleTexts : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QStringList of(QObject* item) const
    {
        QAccessibleInterface* a = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        if (!a)
            return {};
        return {a->text(QAccessible::Name), a->text(QAccessible::Description)};
    }
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    // The window's language, as the test's environment names it.
    void applicationAvailable() { zelvo::ui::installTranslations(*QCoreApplication::instance()); }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        zelvo::ui::prepare(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("accessibleTexts"), &texts_);
    }

private:
    AccessibleTexts texts_;
};

QUICK_TEST_MAIN_WITH_SETUP(ui, Setup)

#include "QuickTestMain.moc"
