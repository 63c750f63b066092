// One window per user session: the first launch owns the application's name on
// the session bus and answers org.freedesktop.Application (as the desktop
// calls it for a D-Bus activatable entry); a later launch hands its films to
// that one and ends. Without a session bus every launch is a window of its own.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace zelvo::ui {

// The bus name, object path and desktop entry all follow the application id.
inline constexpr char appId[] = "com.tobrin.ZelvoUploader";
inline constexpr char appPath[] = "/com/tobrin/ZelvoUploader";

class AppInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        First,      // this process owns the name and shows the window
        HandedOver, // another process took the films; this one ends
        Alone,      // no session bus, or no answer: a window of its own
    };

    explicit AppInstance(QObject* parent = nullptr);

    // Claims the name, or hands `films` (absolute file URLs; none to just
    // bring the window forward) to the process that owns it.
    Outcome claim(const QList<QUrl>& films);

    // Command-line operands as file URLs, relative to `folder`.
    static QList<QUrl> filmsFromArguments(const QStringList& operands, const QString& folder);

signals:
    // From another launch or the desktop: come forward, and add these films.
    void activated();
    void opened(const QList<QUrl>& films);
};

} // namespace zelvo::ui
