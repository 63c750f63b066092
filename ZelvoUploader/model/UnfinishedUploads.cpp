/*
 * Keeps the journals of unfinished uploads, the one opened now and the one a question is pending
 * about, and presents them to QML. The three hold separate copies, matched by journal id, so
 * setOpened() and forget() bring the copies into line. The changing methods emit `changed` or
 * `mismatchChanged`, after which the views read the properties again; uploads() builds its rows
 * anew on each read.
 */
#include "UnfinishedUploads.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFileInfo>

#include "model/Session.h"

namespace zelvo {

namespace {

QString offerLine(const Journal& j)
{
    FileStamp before{j.sourceSize, j.sourceMtime};
    // Size and modification time together tell whether the film is still the one recorded. A
    // journal that has not started is not compared, and gets the line with the bytes on the site.
    if (j.started() && stampOf(j.source) != before)
        return QCoreApplication::translate("Model", "上次没传完，但影片之后改动过，开始后会从头上传");
    return QCoreApplication::translate("Model", "上次没传完，栎映台上已有 %1，开始后接着传")
        .arg(QString::fromStdString(readableBytes(j.bytesOnSite())));
}

} // namespace

UnfinishedUploads::UnfinishedUploads(const Session& session, QObject* parent) : QObject(parent), session_(session)
{
}

void UnfinishedUploads::say(const QString& line)
{
    if (line_ == line)
        return;
    line_ = line;
    emit changed();
}

void UnfinishedUploads::setMismatch(const QString& text)
{
    if (mismatch_ == text)
        return;
    mismatch_ = text;
    emit mismatchChanged();
}

void UnfinishedUploads::setList(std::vector<Journal> journals)
{
    list_ = std::move(journals);
    emit changed();
}

void UnfinishedUploads::setOpened(std::optional<Journal> journal)
{
    opened_ = std::move(journal);
    if (opened_) {
        // The listed copy is overwritten where it stands, so list() and uploads() show the same
        // state as opened_ and the order by age holds. An id not found goes to the end, the place
        // of the newest.
        auto listed = std::find_if(list_.begin(), list_.end(), [&](const Journal& j) { return j.id == opened_->id; });
        if (listed != list_.end())
            *listed = *opened_;
        else
            list_.push_back(*opened_);
    }
    say(opened_ ? offerLine(*opened_) : QString());
    // say() is silent when the line stays the same, but the list and the `opened` marks may have
    // changed all the same, so this signal goes out in any case.
    emit changed();
}

void UnfinishedUploads::forget(const std::string& id)
{
    if (opened_ && opened_->id == id)
        setOpened(std::nullopt);
    if (std::erase_if(list_, [&](const Journal& j) { return j.id == id; }) > 0)
        emit changed();
    if (pending_ && pending_->id == id)
        takePending();
}

void UnfinishedUploads::ask(Journal pending, const QString& differences)
{
    pending_ = std::move(pending);
    setMismatch(differences);
}

std::optional<Journal> UnfinishedUploads::takePending()
{
    std::optional<Journal> out = std::move(pending_);
    // A moved-from optional still counts as holding a value. Without the reset, pending() would go
    // on offering an emptied journal.
    pending_.reset();
    setMismatch({});
    return out;
}

QVariantList UnfinishedUploads::uploads() const
{
    QVariantList out;
    // The list is kept oldest first, so walking it backwards gives the newest first.
    for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
        const Journal& j = *it;
        // The project's id stands in for its title when the session has no project with that id.
        QString project = QString::fromStdString(j.projectId);
        for (const Project& p : session_.projects())
            if (p.id == j.projectId)
                project = QString::fromStdString(p.title);
        const QString file = QString::fromStdString(j.source);
        out << QVariantMap{
            {"id", QString::fromStdString(j.id)},
            {"file", file},
            {"fileName", QFileInfo(file).fileName()},
            {"projectId", QString::fromStdString(j.projectId)},
            {"project", project},
            {"name", QString::fromStdString(j.name)},
            {"onSite", QString::fromStdString(readableBytes(j.bytesOnSite()))},
            {"opened", opened_ && opened_->id == j.id},
        };
    }
    return out;
}

} // namespace zelvo
