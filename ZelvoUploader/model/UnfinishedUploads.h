// The unfinished uploads earlier runs left for the signed-in account on this
// site: the list, the one opened now with a line saying how much of it is on
// the site, and the question asked when a start would continue one with
// other choices than it was made with. The model fills it after sign-in and
// opens, continues or drops the uploads.
//
// For QML:
//   line      one line about the upload opened now; empty when none
//   uploads   [{id, file, fileName, projectId, project, name, onSite,
//             opened}] newest first; `opened` marks the one opened now
//   mismatch  one line per choice that differs from the earlier upload's
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "job/Journal.h"

namespace zelvo {

class Session;

class UnfinishedUploads : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model owns the unfinished uploads.")

    Q_PROPERTY(QString line READ line NOTIFY changed)
    Q_PROPERTY(QVariantList uploads READ uploads NOTIFY changed)
    Q_PROPERTY(QString mismatch READ mismatch NOTIFY mismatchChanged)

public:
    // Names the projects by their titles in `session` (not owned).
    explicit UnfinishedUploads(const Session& session, QObject* parent = nullptr);

    QString line() const { return line_; }
    // Says something else about the upload under way in the same line.
    void say(const QString& line);
    QVariantList uploads() const;
    QString mismatch() const { return mismatch_; }

    // The list, oldest first.
    const std::vector<Journal>& list() const { return list_; }
    void setList(std::vector<Journal> journals);
    // The upload opened now, kept in its place in the list (one not listed
    // yet is the newest), and the line about it.
    const std::optional<Journal>& opened() const { return opened_; }
    void setOpened(std::optional<Journal> journal);
    // An upload that is gone (made, dropped or started afresh): out of the
    // list, no longer opened, no longer asked about.
    void forget(const std::string& id);

    // The upload a start would continue with other choices; `differences`
    // one line each.
    void ask(Journal pending, const QString& differences);
    const std::optional<Journal>& pending() const { return pending_; }
    // The question answered or withdrawn.
    std::optional<Journal> takePending();

signals:
    void changed();
    void mismatchChanged();

private:
    void setMismatch(const QString& text);

    const Session& session_;
    std::vector<Journal> list_; // this site and account, oldest first
    std::optional<Journal> opened_;
    QString line_;
    std::optional<Journal> pending_; // the one `mismatch` is about
    QString mismatch_;
};

} // namespace zelvo
