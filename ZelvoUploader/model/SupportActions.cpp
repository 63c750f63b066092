/*
 * Makes the diagnosis text on a detached thread and puts it on the clipboard, and opens the folder
 * the log file is in. What the thread needs is gathered before it starts: a shared handle on the
 * API and a copy of the facts. The thread touches no member itself; its text goes back through
 * postToMain together with a weak reference to alive_, and busy_, the clipboard and the signals
 * are handled there.
 */
#include "model/SupportActions.h"

#include <QCoreApplication>
#include <thread>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "job/UserFolders.h"
#include "model/Model.h"
#include "model/OffMain.h"

namespace zelvo {

SupportActions::SupportActions(const Model* model, DiagnosisFacts facts, QObject* parent)
    : QObject(parent),
      model_(model),
      facts_(std::move(facts))
{
}

void SupportActions::copyDiagnosis()
{
    // A call while one diagnosis is being made does nothing, so an object has one such thread at a
    // time.
    if (busy_)
        return;
    busy_ = true;
    emit busyChanged();
    std::shared_ptr<const ZelvoAPI> api = model_ ? model_->session()->api() : nullptr;
    DiagnosisFacts facts = facts_;
    // With no API there is no site to ask. The reason goes into the copied facts, and the
    // diagnosis is still made, with a null API.
    if (!api)
        facts.siteProblem = model_ ? QCoreApplication::translate("SupportActions", "网站地址不对：%1")
                                         .arg(model_->session()->server())
                                         .toStdString()
                                   : QCoreApplication::translate("SupportActions", "没有网站地址").toStdString();
    // A plain thread, as for the model's other work: the site may be slow.
    std::thread([this, alive = std::weak_ptr<void>(alive_), api, facts] {
        std::string text;
        // An exception leaving the thread's function would end the program. The message of a
        // std::exception becomes the text instead, and is copied and announced as a diagnosis
        // would be.
        try {
            text = diagnosis(api.get(), JournalStore(), facts);
        } catch (const std::exception& e) {
            text = QCoreApplication::translate("SupportActions", "诊断信息没有做成：%1")
                       .arg(QString::fromUtf8(e.what()))
                       .toStdString();
        }
        postToMain(alive, [this, text = QString::fromStdString(text)] {
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setText(text);
            // Cleared before `copied`, so a slot of that signal can already ask for the next
            // diagnosis.
            busy_ = false;
            emit busyChanged();
            emit copied(text);
        });
    }).detach();
}

bool SupportActions::openLogFolder()
{
    const std::filesystem::path folder = facts_.logFile.parent_path();
    try {
        makePrivateFolder(folder);
    } catch (...) {
        // The desktop says what it finds.
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

} // namespace zelvo
