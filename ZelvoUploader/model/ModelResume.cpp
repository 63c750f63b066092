// The model's side of unfinished uploads (kept in `UnfinishedUploads`): after
// sign-in every upload that earlier runs left for this site and account is
// listed, and the newest opens as it was. Start continues it, or it is
// dropped; a start with other choices than it was made with asks first.
#include "Model.h"

#include "job/ResumeChoices.h"
#include "model/OffMain.h"

namespace zelvo {

QCoro::Task<> Model::offerUnfinishedAsync()
{
    // Work folders of no unfinished upload go at every start, signed in or
    // not; uploads that waited too long are dropped, with an abort for those
    // of the signed-in account.
    JournalStore store = store_;
    std::shared_ptr<const ZelvoAPI> signedInApi = session_->signedIn() ? session_->api() : nullptr;
    auto listing = offMain(alive_, [store, signedInApi, account = session_->account()] {
        if (signedInApi)
            dropExpired(*signedInApi, account, store);
        store.sweep();
        return store.list();
    });
    std::vector<Journal> journals = co_await listing;
    std::shared_ptr<const ZelvoAPI> api = session_->api();
    if (run_->running() || !api || !session_->signedIn())
        co_return;
    const std::string account = session_->account();
    std::erase_if(journals, [&](const Journal& j) { return j.site != api->base() || j.account != account; });
    resume_->setList(journals);
    std::optional<Journal> offer;
    // The latest one whose film is still there and whose project is listed.
    for (auto it = journals.rbegin(); it != journals.rend() && !offer; ++it) {
        bool listed = std::any_of(session_->projects().begin(), session_->projects().end(),
                                  [&](const Project& p) { return p.id == it->projectId; });
        if (listed && stampOf(it->source))
            offer = *it;
    }
    if (!offer || run_->running())
        co_return;
    if (!film_->file().isEmpty() && film_->file().toLocalFile().toStdString() != offer->source)
        co_return; // the user already opened another film
    try {
        QCoro::Task<> opening = openAsItWas(std::move(*offer));
        co_await opening;
    } catch (...) {
        // A film that no longer opens is not offered.
    }
}

void Model::offerPaused()
{
    if (!link_->paused() || run_->running() || !session_->signedIn())
        return;
    // A list offered goes on with its next film; a single film offered goes
    // on as it was. Either holds before its first request until "继续".
    if (film_->listed() || resume_->opened())
        start();
    // Nothing to go on with: the pause has no upload left to hold.
    if (!run_->running())
        link_->resume();
}

QCoro::Task<> Model::openAsItWas(Journal journal)
{
    run_->setResult(std::nullopt);
    QCoro::Task<> opening = film_->measure(QUrl::fromLocalFile(QString::fromStdString(journal.source)));
    co_await opening;
    film_->setProjectId(QString::fromStdString(journal.projectId));
    film_->setName(QString::fromStdString(journal.name));
    film_->setPicked(std::set<int>(journal.qualities.begin(), journal.qualities.end()));
    film_->setRawOriginal(journal.rawOriginal);
    resume_->setOpened(std::move(journal));
}

QCoro::Task<> Model::resumeUnfinishedAsync(QString id)
{
    const std::vector<Journal>& list = resume_->list();
    auto it = std::find_if(list.begin(), list.end(), [&](const Journal& j) { return j.id == id.toStdString(); });
    if (run_->running() || it == list.end())
        co_return;
    Journal journal = *it;
    resume_->takePending();
    film_->setInfo(std::nullopt);
    film_->setFile(QUrl());
    film_->setThumb(QImage(), {});
    QCoro::Task<> wrapped = work([this, journal]() -> QCoro::Task<> {
        QCoro::Task<> opening = openAsItWas(journal);
        co_await opening;
    });
    co_await wrapped;
}

std::shared_ptr<Journal> Model::journalForStart(const JobOptions& options)
{
    resume_->takePending();
    const std::string site = session_->api() ? session_->api()->base() : std::string();
    const std::string file = film_->file().toLocalFile().toStdString();
    const Journal* earlier = unfinishedFor(resume_->list(), site, session_->account(), file, options.projectId);
    if (!earlier)
        return std::make_shared<Journal>(newJournal(site, session_->account(), file, options));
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
    resume_->ask(*journal, lines.join(QLatin1Char('\n')));
    return nullptr;
}

void Model::continueAsItWas()
{
    if (!resume_->pending() || run_->running())
        return;
    Journal journal = std::move(*resume_->takePending());
    film_->setName(QString::fromStdString(journal.name));
    film_->setPicked(std::set<int>(journal.qualities.begin(), journal.qualities.end()));
    film_->setRawOriginal(journal.rawOriginal);
    resume_->setOpened(std::move(journal));
    start();
}

QCoro::Task<> Model::startOverAsync()
{
    if (!resume_->pending() || run_->running())
        co_return;
    Journal journal = std::move(*resume_->takePending());
    resume_->forget(journal.id);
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
    resume_->takePending();
}

QCoro::Task<> Model::dropUnfinishedAsync(QString id)
{
    if (run_->running())
        co_return;
    std::optional<Journal> journal;
    if (id.isEmpty())
        journal = resume_->opened();
    for (const Journal& j : resume_->list())
        if (!id.isEmpty() && j.id == id.toStdString())
            journal = j;
    if (!journal)
        co_return;
    resume_->forget(journal->id);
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
