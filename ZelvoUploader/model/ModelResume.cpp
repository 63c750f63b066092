// The model's side of unfinished uploads: after sign-in the upload an
// earlier run left for this site and account opens as it was, with one line
// saying how much of it is on the site; start continues it, or it is dropped.
#include "Model.h"

#include <QFileInfo>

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

std::string Model::account() const { return user_ ? user_->email : std::string(); }

void Model::setUnfinished(const QString& line) { assign(unfinished_, line, &Model::unfinishedChanged); }

void Model::setResumable(std::optional<Journal> journal)
{
    resume_ = std::move(journal);
    setUnfinished(resume_ ? offerLine(*resume_) : QString());
}

QCoro::Task<> Model::offerUnfinishedAsync()
{
    // Work folders of no unfinished upload go at every start, signed in or not.
    JournalStore store = store_;
    auto listing = offMain(alive_, [store] {
        store.sweep();
        return store.list();
    });
    std::vector<Journal> journals = co_await listing;
    std::shared_ptr<const ZelvoAPI> api = api_;
    if (running_ || !api || !signedIn_)
        co_return;
    const std::string account = this->account();
    std::optional<Journal> offer;
    // The latest one whose film is still there and whose project is listed.
    for (auto it = journals.rbegin(); it != journals.rend() && !offer; ++it) {
        bool listed = std::any_of(projects_.begin(), projects_.end(),
                                  [&](const Project& p) { return p.id == it->projectId; });
        if (it->site == api->base() && it->account == account && listed && stampOf(it->source))
            offer = *it;
    }
    if (!offer || running_)
        co_return;
    if (!file_.isEmpty() && file_.toLocalFile().toStdString() != offer->source)
        co_return;   // the user already opened another film
    setResult(std::nullopt);
    try {
        QCoro::Task<> opening = openFile(QUrl::fromLocalFile(QString::fromStdString(offer->source)));
        co_await opening;
    } catch (...) {
        co_return;   // a film that no longer opens is not offered
    }
    setProjectId(QString::fromStdString(offer->projectId));
    setName(QString::fromStdString(offer->name));
    setPicked(std::set<int>(offer->qualities.begin(), offer->qualities.end()));
    setRawOriginal(offer->rawOriginal);
    setResumable(std::move(offer));
}

std::shared_ptr<Journal> Model::journalForStart(const JobOptions& options) const
{
    const std::string file = file_.toLocalFile().toStdString();
    if (resume_ && resume_->source == file && resume_->projectId == options.projectId)
        return std::make_shared<Journal>(*resume_);
    return std::make_shared<Journal>(newJournal(api_ ? api_->base() : std::string(), account(), file, options));
}

QCoro::Task<> Model::dropUnfinishedAsync()
{
    if (!resume_ || running_)
        co_return;
    Journal journal = *resume_;
    setResumable(std::nullopt);
    std::shared_ptr<const ZelvoAPI> api = api_ ? api_ : std::make_shared<const ZelvoAPI>(journal.site, apiOptions_);
    JournalStore store = store_;
    auto dropping = offMain(alive_, [api, journal, store] { dropJournal(*api, journal, store); });
    co_await dropping;
}

void Model::dropUnfinished() { dropUnfinishedAsync(); }

} // namespace zelvo
