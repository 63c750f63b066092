/*
 * Connects an Updater, whose calls block, to a window living on the Qt thread. check and install
 * go through run, which gives each call its own jthread; the updater's change callback queues
 * refresh, which copies the values and emits changed if one differs. A quit request blocks the
 * asking thread until answerQuit, a newer request or the destructor settles it. The updater is
 * held by reference and must outlive the bridge.
 */
#include "ui/UpdaterBridge.h"

#include "service/ZelvoAPI.h"
#include "update/Updater.h"

#include <QMetaObject>
#include <QVariantMap>

#include <chrono>

namespace zelvo::ui {

UpdaterBridge::UpdaterBridge(Updater& updater, QObject* parent) : QObject(parent), updater_(updater)
{
    std::weak_ptr<int> alive = alive_;
    // The callback may come from a worker thread, so it only queues the refresh to this object's
    // thread, where the cached values are written.
    updater_.setOnChange([this, alive] {
        QMetaObject::invokeMethod(
            this,
            [this, alive] {
                if (!alive.expired())
                    refresh();
            },
            Qt::QueuedConnection);
    });
    updater_.setRequestQuit([this, alive]() -> bool {
        auto answer = std::make_shared<std::promise<bool>>();
        auto future = answer->get_future();
        const bool posted = QMetaObject::invokeMethod(
            this,
            [this, alive, answer] {
                if (alive.expired()) {
                    answer->set_value(true);
                    return;
                }
                // A newer request answers the older one with false, so its thread does not stay
                // blocked on a promise that is about to be replaced.
                if (pendingQuit_)
                    pendingQuit_->set_value(false);
                pendingQuit_.emplace(std::move(*answer));
                emit quitRequested();
            },
            Qt::QueuedConnection);
        if (!posted)
            return true;
        // The answer may never come when the program ends first: then it quits.
        while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            if (stopping_)
                return true;
        return future.get();
    });
    refresh();
}

UpdaterBridge::~UpdaterBridge()
{
    // The order matters: stopping_ and the pending answer release a worker blocked in the quit
    // request, which clear() would otherwise join forever. The request callback goes last, since
    // workers may use it until they are joined.
    alive_.reset();
    stopping_ = true;
    // The program is ending: an installer waiting for the answer goes on.
    if (pendingQuit_)
        pendingQuit_->set_value(true);
    updater_.setOnChange({});
    for (auto& t : threads_)
        t.request_stop();
    threads_.clear();
    updater_.setRequestQuit({});
}

bool UpdaterBridge::systemPackage() const
{
    return updater_.systemPackage();
}

void UpdaterBridge::check(const QString& server)
{
    run(server, &Updater::check);
}

void UpdaterBridge::install(const QString& server)
{
    run(server, &Updater::install);
}

void UpdaterBridge::answerQuit(bool quitting)
{
    if (!pendingQuit_)
        return;
    pendingQuit_->set_value(quitting);
    pendingQuit_.reset();
}

void UpdaterBridge::run(const QString& server, void (Updater::*call)(const std::string&, std::stop_token) noexcept)
{
    const auto base = ZelvoAPI::parseBase(server.toStdString());
    if (!base)
        return;
    threads_.emplace_back([this, call, base = *base](std::stop_token stop) { (updater_.*call)(base, stop); });
}

void UpdaterBridge::refresh()
{
    QVariant available;
    if (const auto release = updater_.available()) {
        QVariantMap map{{"version", QString::fromStdString(release->version)}, {"build", qint64(release->build)}};
        if (release->notes)
            map.insert("notes", QString::fromStdString(*release->notes));
        available = map;
    }
    const QString state = QString::fromStdString(updater_.state());
    const bool working = updater_.working();
    if (available == available_ && state == state_ && working == working_)
        return;
    available_ = available;
    state_ = state;
    working_ = working;
    emit changed();
}

} // namespace zelvo::ui
