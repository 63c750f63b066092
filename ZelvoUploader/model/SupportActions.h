// The window's two helps for support: the diagnosis (the same text as
// `zelvo diagnose`) put on the clipboard, and the log folder opened in the
// desktop's file manager.
#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "job/Diagnosis.h"

namespace zelvo {

class Model;

class SupportActions : public QObject {
    Q_OBJECT
    // The diagnosis is being made (the site is asked, which may take a while).
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // `facts`: the program, its Qt, the settings file and the log file; the
    // site comes from `model` (not owned) at the time of asking.
    SupportActions(const Model* model, DiagnosisFacts facts, QObject* parent = nullptr);

    bool busy() const { return busy_; }

    // Makes the diagnosis off the main thread, then puts it on the clipboard
    // and says `copied`.
    Q_INVOKABLE void copyDiagnosis();
    // Opens the log folder (made first when missing); false when the desktop
    // could not.
    Q_INVOKABLE bool openLogFolder();

signals:
    void busyChanged();
    void copied(const QString& text);

private:
    const Model* model_;
    DiagnosisFacts facts_;
    bool busy_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace zelvo
