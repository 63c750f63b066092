// The model's side of unfinished uploads: after sign-in every upload that
// earlier runs left for this site and account is listed, and the newest
// opens as it was, with one line saying how much of it is on the site. Start
// continues it, or it is dropped; a start with other choices than it was made
// with asks first (`mismatch`).
#include "Model.h"

#include <QFileInfo>

#include "job/ResumeChoices.h"
#include "model/OffMain.h"

namespace zelvo {

namespace {

QString offerLine(const Journal& j)
{
    FileStamp before{j.sourceSize, j.sourceMtime};
    if (j.started() && stampOf(j.source) != before)
        return QStringLiteral("上次没传完，但影片之后改动过，开始后会从头上传");
    return QStringLiteral("上次没传完，栎映台上已有 %1，开始后接着传")
        .arg(QString::fromStdString(readableBytes(j.bytesOnSite())));
}

} // namespace

void Model::setUnfinished(const QString& line)
{
    assign(unfinished_, line, &Model::unfinishedChanged);
}

void Model::setMismatch(const QString& text)
{
    assign(mismatch_, text, &Model::mismatchChanged);
}

void Model::setResumable(std::optional<Journal> journal)
{
    resume_ = std::move(journal);
    if (resume_) {
        // Kept in its place in the list; one not listed yet is the newest.
        auto listed = std::find_if(unfinishedList_.begin(), unfinishedList_.end(),
                                   [&](const Journal& j) { return j.id == resume_->id; });
        if (listed != unfinishedList_.end())
            *listed = *resume_;
        else
            unfinishedList_.push_back(*resume_);
    }
    setUnfinished(resume_ ? offerLine(*resume_) : QString());
    emit unfinishedChanged();
}

void Model::setUnfinishedList(std::vector<Journal> journals)
{
    unfinishedList_ = std::move(journals);
    emit unfinishedChanged();
}

void Model::forgetUnfinished(const std::string& id)
{
    if (std::erase_if(unfinishedList_, [&](const Journal& j) { return j.id == id; }) > 0)
        emit unfinishedChanged();
    if (pending_ && pending_->id == id) {
        pending_.reset();
        setMismatch({});
    }
}

QVariantList Model::unfinishedUploads() const
{
    QVariantList out;
    for (auto it = unfinishedList_.rbegin(); it != unfinishedList_.rend(); ++it) {
        const Journal& j = *it;
        QString project = QString::fromStdString(j.projectId);
        for (const Project& p : session_->projects())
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
            {"opened", resume_ && resume_->id == j.id},
        };
    }
    return out;
}

QCoro::Task<> Model::offerUnfinishedAsync()
{
    // Work folders of no unfinished upload go at every start, signed in or
    // not; uploads that waited too long are dropped, with an abort for those
    // of the signed-in account.
    JournalStore store = store_;
    std::shared_ptr<const ZelvoAPI> signedInApi = session_->signedIn() ? session_->api() : nullptr;
    auto listing = offMain(alive_, [store, signedInApi, account = this->account()] {
        if (signedInApi)
            dropExpired(*signedInApi, account, store);
        store.sweep();
        return store.list();
    });
    std::vector<Journal> journals = co_await listing;
    std::shared_ptr<const ZelvoAPI> api = session_->api();
    if (running() || !api || !session_->signedIn())
        co_return;
    const std::string account = this->account();
    std::erase_if(journals, [&](const Journal& j) { return j.site != api->base() || j.account != account; });
    setUnfinishedList(journals);
    std::optional<Journal> offer;
    // The latest one whose film is still there and whose project is listed.
    for (auto it = journals.rbegin(); it != journals.rend() && !offer; ++it) {
        bool listed = std::any_of(session_->projects().begin(), session_->projects().end(),
                                  [&](const Project& p) { return p.id == it->projectId; });
        if (listed && stampOf(it->source))
            offer = *it;
    }
    if (!offer || running())
        co_return;
    if (!file_.isEmpty() && file_.toLocalFile().toStdString() != offer->source)
        co_return; // the user already opened another film
    try {
        QCoro::Task<> opening = openAsItWas(std::move(*offer));
        co_await opening;
    } catch (...) {
        // A film that no longer opens is not offered.
    }
}

QCoro::Task<> Model::openAsItWas(Journal journal)
{
    setResult(std::nullopt);
    QCoro::Task<> opening = openFile(QUrl::fromLocalFile(QString::fromStdString(journal.source)));
    co_await opening;
    setProjectId(QString::fromStdString(journal.projectId));
    setName(QString::fromStdString(journal.name));
    setPicked(std::set<int>(journal.qualities.begin(), journal.qualities.end()));
    setRawOriginal(journal.rawOriginal);
    setResumable(std::move(journal));
}

QCoro::Task<> Model::resumeUnfinishedAsync(QString id)
{
    auto it = std::find_if(unfinishedList_.begin(), unfinishedList_.end(),
                           [&](const Journal& j) { return j.id == id.toStdString(); });
    if (running() || it == unfinishedList_.end())
        co_return;
    Journal journal = *it;
    setMismatch({});
    pending_.reset();
    setInfo(std::nullopt);
    setFile(QUrl());
    setThumb(QImage(), {});
    QCoro::Task<> wrapped = work([this, journal]() -> QCoro::Task<> {
        QCoro::Task<> opening = openAsItWas(journal);
        co_await opening;
    });
    co_await wrapped;
}

std::shared_ptr<Journal> Model::journalForStart(const JobOptions& options)
{
    pending_.reset();
    setMismatch({});
    const std::string site = session_->api() ? session_->api()->base() : std::string();
    const std::string file = file_.toLocalFile().toStdString();
    const Journal* earlier = unfinishedFor(unfinishedList_, site, account(), file, options.projectId);
    if (!earlier)
        return std::make_shared<Journal>(newJournal(site, account(), file, options));
    auto journal = std::make_shared<Journal>(*earlier);
    if (startsAfresh(*journal)) {
        // Nothing of it stays: the choices made now apply.
        journal->name = options.name;
        journal->qualities = options.qualities;
        journal->rawOriginal = options.rawOriginal;
        return journal;
    }
    std::vector<std::string> differences = choiceDifferences(*journal, options);
    if (differences.empty())
        return journal;
    QStringList lines;
    for (const std::string& d : differences)
        lines << QString::fromStdString(d);
    pending_ = *journal;
    setMismatch(lines.join(QLatin1Char('\n')));
    return nullptr;
}

void Model::continueAsItWas()
{
    if (!pending_ || running())
        return;
    Journal journal = std::move(*pending_);
    pending_.reset();
    setMismatch({});
    setName(QString::fromStdString(journal.name));
    setPicked(std::set<int>(journal.qualities.begin(), journal.qualities.end()));
    setRawOriginal(journal.rawOriginal);
    setResumable(std::move(journal));
    start();
}

QCoro::Task<> Model::startOverAsync()
{
    if (!pending_ || running())
        co_return;
    Journal journal = std::move(*pending_);
    pending_.reset();
    setMismatch({});
    if (resume_ && resume_->id == journal.id)
        setResumable(std::nullopt);
    forgetUnfinished(journal.id);
    std::shared_ptr<const ZelvoAPI> api =
        session_->api() ? session_->api() : std::make_shared<const ZelvoAPI>(journal.site, apiOptions_);
    auto dropping = offMain(alive_, [api, journal, store = store_] { dropJournal(*api, journal, store); });
    co_await dropping;
    start();
}

void Model::startOver()
{
    startOverAsync();
}

void Model::keepChoosing()
{
    pending_.reset();
    setMismatch({});
}

QCoro::Task<> Model::dropUnfinishedAsync(QString id)
{
    if (running())
        co_return;
    std::optional<Journal> journal;
    if (id.isEmpty())
        journal = resume_;
    for (const Journal& j : unfinishedList_)
        if (!id.isEmpty() && j.id == id.toStdString())
            journal = j;
    if (!journal)
        co_return;
    if (resume_ && resume_->id == journal->id)
        setResumable(std::nullopt);
    forgetUnfinished(journal->id);
    std::shared_ptr<const ZelvoAPI> api =
        session_->api() ? session_->api() : std::make_shared<const ZelvoAPI>(journal->site, apiOptions_);
    JournalStore store = store_;
    auto dropping = offMain(alive_, [api, journal = *journal, store] { dropJournal(*api, journal, store); });
    co_await dropping;
}

void Model::dropUnfinished(const QString& id)
{
    dropUnfinishedAsync(id);
}

void Model::resumeUnfinished(const QString& id)
{
    resumeUnfinishedAsync(id);
}

} // namespace zelvo
