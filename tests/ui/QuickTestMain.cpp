#include "ui/Translations.h"
#include "ui/UiSetup.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(ZelvoUploaderPlugin)
Q_IMPORT_QML_PLUGIN(ZelvoUploader_ModelPlugin)
Q_IMPORT_QML_PLUGIN(ZelvoUploader_StandInPlugin)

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
public:
    // Settings the screens remember (the choosers' folder) go to a folder of
    // the test's own, never the user's; `scratchFolder` holds folders that
    // exist for the screens to choose.
    Setup()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
        QDir().mkpath(dir_.filePath(QStringLiteral("config")));
        QDir().mkpath(dir_.filePath(QStringLiteral("scratch/films/dailies")));
        QFile(dir_.filePath(QStringLiteral("scratch/films/c.mov"))).open(QIODevice::WriteOnly);
    }

public slots:
    // The window's language, as the test's environment names it.
    void applicationAvailable() { zelvo::ui::installTranslations(*QCoreApplication::instance()); }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        zelvo::ui::prepare(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("chooserFolder"), chooserFolder());
        engine->rootContext()->setContextProperty(QStringLiteral("accessibleTexts"), &texts_);
        engine->rootContext()->setContextProperty(QStringLiteral("scratchFolder"),
                                                  QUrl::fromLocalFile(dir_.filePath(QStringLiteral("scratch"))));
    }

private:
    AccessibleTexts texts_;
    // Films for the file chooser to list: one past 2 GiB (sparse, so it costs
    // no disk), where a 32-bit count of bytes wraps, and a small one.
    QUrl chooserFolder()
    {
        if (!films_.isValid())
            return {};
        const QList<QPair<QString, qint64>> sizes{{QStringLiteral("big.mov"), 3'000'000'000},
                                                  {QStringLiteral("small.mov"), 1'500'000}};
        for (const auto& [name, size] : sizes) {
            QFile file(films_.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
                return {};
        }
        return QUrl::fromLocalFile(films_.path());
    }
    QTemporaryDir films_;
    QTemporaryDir dir_;
};

QUICK_TEST_MAIN_WITH_SETUP(ui, Setup)

#include "QuickTestMain.moc"
