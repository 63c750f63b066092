// 栎映台上传: one fixed window over the one model, with the self-updater.
#include "common/Log.h"
#include "common/Messages.h"
#include "job/UserFolders.h"
#include "model/Model.h"
#include "model/SupportActions.h"
#include "ui/AppInstance.h"
#include "ui/Translations.h"
#include "ui/UiSetup.h"
#include "ui/UpdaterBridge.h"
#include "update/Updater.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(ZelvoUploaderPlugin)
Q_IMPORT_QML_PLUGIN(ZelvoUploader_ModelPlugin)

namespace {

// The desktop's "reduce animation" choice, where the desktop has one (GNOME's
// enable-animations); animations stay on everywhere else. Asked of another
// program once the window shows, so that the first frame does not wait for
// it: the window's `reduceMotion` is set when the answer comes.
void askReduceMotion(QObject* window)
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return;
    auto* p = new QProcess(window);
    QObject::connect(p, &QProcess::finished, window, [p, window](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code == 0 && p->readAllStandardOutput().trimmed() == "false")
            window->setProperty("reduceMotion", true);
        p->deleteLater();
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [p](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            p->deleteLater();
    });
    p->start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                         QStringLiteral("enable-animations")});
    QTimer::singleShot(800, p, [p] { p->kill(); });
}

// --help and --version answer before any window system is needed.
bool answeredOnTerminal(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("zelvo-uploader " ZELVO_VERSION " (build " ZELVO_BUILD_TEXT ")");
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::puts(_("usage: zelvo-uploader [FILM|FOLDER...]\n"
                        "       zelvo-uploader --help | --version\n"
                        "栎映台上传的窗口程序；FILM 是要上传的影片或文件夹（可以不给）。\n"
                        "窗口已经开着时，影片交给那个窗口，不再开第二个。"));
            return true;
        }
    }
    return false;
}

// `act` once the session check has settled which screen shows.
void whenChecked(zelvo::Model* model, std::function<void()> act)
{
    if (model->session()->checked()) {
        act();
        return;
    }
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(model->session(), &zelvo::Session::checkedChanged, model, [model, act, once] {
        if (!model->session()->checked())
            return;
        QObject::disconnect(*once);
        act();
    });
}

void bringForward(QWindow* window)
{
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

} // namespace

int main(int argc, char** argv)
{
    zelvo::startMessages("zelvo-uploader");
    if (answeredOnTerminal(argc, argv))
        return EXIT_SUCCESS;
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("ZelvoUploader"));
    QGuiApplication::setOrganizationName(QStringLiteral("Zelvo"));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(_("栎映台上传")));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tobrin.ZelvoUploader"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    zelvo::ui::installTranslations(app);

    const std::string program = "zelvo-uploader " ZELVO_VERSION " (build " ZELVO_BUILD_TEXT ")";
    zelvo::LogSettings log;
    log.folder = zelvo::userStateFolder() / "log";
    log.name = "window";
    zelvo::openLog(log, program + ", Qt " + qVersion());

    // Films or folders handed over by the desktop ("open with") or a shell.
    const QList<QUrl> films =
        zelvo::ui::AppInstance::filmsFromArguments(QGuiApplication::arguments().mid(1), QDir::currentPath());
    zelvo::ui::AppInstance instance;
    if (instance.claim(films) == zelvo::ui::AppInstance::Outcome::HandedOver)
        return EXIT_SUCCESS;

    zelvo::Model* model = zelvo::Model::shared();
    auto updater = std::make_unique<zelvo::ui::UpdaterBridge>(zelvo::Updater::shared());
    QQmlEngine::setObjectOwnership(updater.get(), QQmlEngine::CppOwnership);
    zelvo::DiagnosisFacts facts;
    facts.program = program;
    facts.versions = {{"Qt", qVersion()}};
    facts.settingsFile = QSettings(QStringLiteral("Zelvo"), QStringLiteral("ZelvoUploader")).fileName().toStdString();
    facts.logFile = zelvo::logPath();
    zelvo::SupportActions support(model, facts);
    QQmlEngine::setObjectOwnership(&support, QQmlEngine::CppOwnership);

    QQmlApplicationEngine engine;
    zelvo::ui::prepare(engine);
    engine.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model)},
                                 {QStringLiteral("u"), QVariant::fromValue(updater.get())},
                                 {QStringLiteral("support"), QVariant::fromValue(&support)},
                                 {QStringLiteral("deferStart"), true}});
    engine.load(QUrl(QString::fromLatin1(zelvo::ui::mainUrl)));
    if (engine.rootObjects().isEmpty())
        return EXIT_FAILURE;
    QObject* root = engine.rootObjects().constFirst();
    QObject::connect(root, SIGNAL(quitConfirmed()), &app, SLOT(quit()));
    if (auto* window = qobject_cast<QQuickWindow*>(root))
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [window, model] {
                // What the first frame need not wait for: the session check,
                // the screens and the glow, the desktop's animation choice,
                // the metered connection and the battery, and the window's
                // icon.
                QMetaObject::invokeMethod(window, "start");
                model->holds()->watch();
                askReduceMotion(window);
                // The icon is drawn from SVG, through a plugin of its own.
                QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/ZelvoUploader/icons/Logo.svg")));
            },
            Qt::SingleShotConnection);

    // One film opens as before; several, or films handed over later by
    // another launch, join the list on the screen.
    if (films.size() == 1)
        whenChecked(model, [model, film = films.front()] { model->open(film); });
    else if (!films.isEmpty())
        whenChecked(model, [model, films] { model->openFiles(films); });
    auto* window = qobject_cast<QWindow*>(root);
    QObject::connect(&instance, &zelvo::ui::AppInstance::activated, root, [window] {
        if (window)
            bringForward(window);
    });
    QObject::connect(&instance, &zelvo::ui::AppInstance::opened, model, [model](const QList<QUrl>& handed) {
        whenChecked(model, [model, handed] { model->addFiles(handed); });
    });

    const int rc = QGuiApplication::exec();
    // Quitting during an upload ends the process at once: the job is neither
    // cancelled nor waited for, and its half-sent renditions are abandoned.
    if (model->run()->running())
        std::_Exit(rc);
    // The window is gone from the screen by now. Taking it down properly (the
    // render thread releasing its graphics, the QML engine its objects) kept
    // the process alive for a second or more after quitting, and nothing of
    // it needs doing: the settings and the cookie jar are written as they
    // change. Only the updater is let finish its word, so that a swap the
    // user has just agreed to is under way before the process ends.
    updater.reset();
    std::fflush(nullptr);
    std::_Exit(rc);
}
