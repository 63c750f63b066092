// What the window asks of the desktop beyond drawing: the clipboard, a
// notification when an upload ends behind other windows, and the upload's
// progress on the program's icon in docks and task bars that show it
// (com.canonical.Unity.LauncherEntry). Where the session has no bus or no
// such service nothing happens and nothing is reported.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace zelvo::ui {

class Desktop : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The last notice and progress handed to the desktop, for tests and shots.
    Q_PROPERTY(QString lastNotice READ lastNotice NOTIFY sent)
    Q_PROPERTY(double lastProgress READ lastProgress NOTIFY sent)

public:
    explicit Desktop(QObject* parent = nullptr);

    Q_INVOKABLE void copyText(const QString& text);
    Q_INVOKABLE QString clipboardText() const;
    // A desktop notification with a title and a line of text.
    Q_INVOKABLE void notify(const QString& title, const QString& body);
    // The icon's progress bar: a fraction 0…1, or hidden when `shown` is false.
    Q_INVOKABLE void showProgress(double fraction, bool shown);
    // Where the file and folder choosers open: the folder in which the last
    // film or folder was chosen (remembered in the user's settings), else the
    // user's videos folder (XDG), else home.
    Q_INVOKABLE QUrl startFolder() const;
    // `chosen`, a film or a folder: the folder it was found in.
    Q_INVOKABLE void rememberFolder(const QUrl& chosen);
    // A file's size in bytes, for the drawn chooser, whose own count is a
    // 32-bit int and wraps for films over 2 GiB; 0 when it cannot be read.
    Q_INVOKABLE double fileSize(const QUrl& file) const;

    QString lastNotice() const { return lastNotice_; }
    double lastProgress() const { return lastProgress_; }

signals:
    void sent();

private:
    QString lastNotice_;
    double lastProgress_ = -1;
    int shownPermille_ = -2;
};

} // namespace zelvo::ui
