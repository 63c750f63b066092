/*
 * Carries the window's requests to the clipboard, the session bus and the user's settings. The
 * notice and progress calls first record what they hand over and emit the change signal, then send
 * it if the bus is connected, so the recorded values move even without a bus. The folder that one
 * method stores is where another makes the choosers start, after checking that it still exists.
 */
#include "ui/Desktop.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace zelvo::ui {

namespace {

const QString desktopId = QStringLiteral("com.tobrin.ZelvoUploader");
const QString folderKey = QStringLiteral("lastFolder");

} // namespace

Desktop::Desktop(QObject* parent) : QObject(parent)
{
}

void Desktop::copyText(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QString Desktop::clipboardText() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

void Desktop::notify(const QString& title, const QString& body)
{
    lastNotice_ = body.isEmpty() ? title : title + QLatin1Char('\n') + body;
    emit sent();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), desktopId}};
    // The order and exact integer types form the signature of Notify: 0 replaces no earlier
    // notice, the empty list offers no actions, and -1 leaves the display time to the notification
    // service.
    call << QGuiApplication::applicationDisplayName() << uint(0) << desktopId << title << body << QStringList() << hints
         << int(-1);
    // Sent without waiting: no answer is needed, and no service means no notice.
    bus.send(call);
}

QUrl Desktop::startFolder() const
{
    const QString last = QSettings().value(folderKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return QUrl::fromLocalFile(last);
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir())
        return QUrl::fromLocalFile(videos);
    return QUrl::fromLocalFile(QDir::homePath());
}

void Desktop::rememberFolder(const QUrl& chosen)
{
    if (!chosen.isLocalFile())
        return;
    // Cleaning drops a trailing slash, so a chosen folder yields its parent just as a film does:
    // "/a/films/" becomes "/a/films" and then "/a". With the slash kept, the result would be
    // "/a/films".
    const QString folder = QFileInfo(QDir::cleanPath(chosen.toLocalFile())).absolutePath();
    if (folder.isEmpty())
        return;
    QSettings settings;
    settings.setValue(folderKey, folder);
    settings.sync();
}

double Desktop::fileSize(const QUrl& file) const
{
    if (!file.isLocalFile())
        return 0;
    const QFileInfo info(file.toLocalFile());
    return info.isFile() ? double(info.size()) : 0;
}

void Desktop::showProgress(double fraction, bool shown)
{
    // NaN would pass through the clamp, and converting it to int is undefined, so anything not
    // finite counts as 0.
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // The icon changes at most once per tenth of a percent.
    const int permille = shown ? static_cast<int>(std::floor(f * 1000)) : -1;
    // 0.5004 and 0.5009 both give 500, so the second is dropped. Hidden is -1 and the field starts
    // at -2, so the first call goes out whatever it says.
    if (permille == shownPermille_)
        return;
    shownPermille_ = permille;
    lastProgress_ = shown ? f : -1;
    emit sent();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update =
        QDBusMessage::createSignal(QStringLiteral("/com/tobrin/ZelvoUploader"),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    const QVariantMap props{{QStringLiteral("progress"), f}, {QStringLiteral("progress-visible"), shown}};
    update << QStringLiteral("application://%1.desktop").arg(desktopId) << props;
    bus.send(update);
}

} // namespace zelvo::ui
