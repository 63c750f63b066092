#include "ui/Translations.h"
#include "ui/UiSetup.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(ZelvoUploaderPlugin)

class Setup : public QObject {
    Q_OBJECT
public slots:
    // The window's language, as the test's environment names it.
    void applicationAvailable() { zelvo::ui::installTranslations(*QCoreApplication::instance()); }
    void qmlEngineAvailable(QQmlEngine* engine) { zelvo::ui::prepare(*engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(ui, Setup)

#include "QuickTestMain.moc"
