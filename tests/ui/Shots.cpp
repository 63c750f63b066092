// Renders every screen state offscreen to PNG files, for looking at them.
// Usage: zelvo-ui-shots [--step] [output folder]
// With --step each state stays up until a line arrives on standard input;
// its name is printed first ("state NAME", after "texts [...]", the texts
// drawn), so that a test can look at it from outside (its accessibility
// tree, for one).
#include "StandIns.h"
#include "ui/Translations.h"
#include "ui/UiSetup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>

Q_IMPORT_QML_PLUGIN(ZelvoUploaderPlugin)
Q_IMPORT_QML_PLUGIN(ZelvoUploader_ModelPlugin)
Q_IMPORT_QML_PLUGIN(ZelvoUploader_StandInPlugin)

namespace {

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Screens the loaders replaced are only deleted here, popups included.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

std::unique_ptr<QObject> make(QQmlEngine& engine, const QString& url, const QVariantMap& props = {})
{
    QQmlComponent c(&engine, QUrl(url));
    while (c.isLoading())
        QCoreApplication::processEvents();
    std::unique_ptr<QObject> o(c.isReady() ? c.createWithInitialProperties(props) : nullptr);
    if (!o)
        std::fprintf(stderr, "%s: %s\n", qPrintable(url), qPrintable(c.errorString()));
    return o;
}

// A stand-in poster: a dusky gradient with a horizon, 16:9.
QString writeThumb(const QDir& out)
{
    QImage img(960, 540, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, 540);
    sky.setColorAt(0, QColor(38, 52, 82));
    sky.setColorAt(0.6, QColor(196, 128, 86));
    sky.setColorAt(1, QColor(30, 24, 26));
    p.fillRect(img.rect(), sky);
    p.setBrush(QColor(20, 18, 22));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygon({{0, 400}, {220, 300}, {420, 380}, {650, 280}, {960, 390}, {960, 540}, {0, 540}}));
    p.end();
    const QString path = out.filePath(QStringLiteral("poster.png"));
    img.save(path);
    return QUrl::fromLocalFile(path).toString();
}

} // namespace

int main(int argc, char** argv)
{
    const bool step = argc > 1 && std::strcmp(argv[1], "--step") == 0;
    if (step) {
        --argc;
        ++argv;
    }
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The states end uploads behind a window that is not in front: their
    // notices must not reach the desktop this runs on. A stepping run is
    // looked at over its own private bus, which it keeps.
    if (!step)
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    zelvo::ui::installTranslations(app);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ZELVO_SHOTS_OUT));
    QDir().mkpath(out.path());

    QQmlEngine engine;
    zelvo::ui::prepare(engine);
    const QString dir = QStringLiteral("file://" ZELVO_SHOTS_QML "/");
    auto m = std::make_unique<zelvo::StandInModel>();
    QQmlEngine::setObjectOwnership(m.get(), QQmlEngine::CppOwnership);
    auto u = make(engine, dir + "StandInUpdater.qml");
    if (!u)
        return 1;
    auto win =
        make(engine, QString::fromLatin1(zelvo::ui::mainUrl),
             {{"model", QVariant::fromValue(m.get())}, {"u", QVariant::fromValue(u.get())}, {"reduceMotion", true}});
    auto* window = qobject_cast<QQuickWindow*>(win.get());
    if (!window)
        return 1;
    auto director = make(engine, dir + "ShotsDirector.qml",
                         {{"m", QVariant::fromValue(m.get())},
                          {"u", QVariant::fromValue(u.get())},
                          {"win", QVariant::fromValue(win.get())},
                          {"thumb", writeThumb(out)}});
    if (!director)
        return 1;
    settle(300);

    const QStringList names = director->property("names").toStringList();
    int n = 0;
    for (const QString& name : names) {
        QMetaObject::invokeMethod(director.get(), "apply", Q_ARG(QVariant, name));
        settle(650);
        const QString file = out.filePath(QStringLiteral("%1-%2.png").arg(++n, 2, 10, QLatin1Char('0')).arg(name));
        if (!window->grabWindow().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        if (step) {
            // What is drawn as text, for the test to find in the tree.
            QVariant texts;
            QMetaObject::invokeMethod(director.get(), "visibleTexts", Q_RETURN_ARG(QVariant, texts));
            const QByteArray json =
                QJsonDocument(QJsonArray::fromStringList(texts.toStringList())).toJson(QJsonDocument::Compact);
            std::printf("texts %s\n", json.constData());
            std::printf("state %s\n", qPrintable(name));
            std::fflush(stdout);
            // The window keeps answering (its accessibility tree included)
            // while it waits for the line.
            pollfd in{0, POLLIN, 0};
            while (::poll(&in, 1, 0) == 0)
                settle(20);
            char line[64];
            if (!std::fgets(line, sizeof line, stdin))
                break;
            continue;
        }
        std::printf("%s\n", qPrintable(file));
    }
    return 0;
}
