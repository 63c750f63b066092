/*
 * Turns inotify events about one folder into films that have settled. Events and folder scans put
 * names into pending_ with a stamp and a due time; next() reads events, hands out what is due,
 * then sleeps in poll until an event, a stop or the earliest deadline. While the folder is
 * missing, the parent's watch and a timed retry bring it back. None of this state is locked, so
 * next() and again() must not run at the same time; a stop from another thread only writes to the
 * eventfd.
 */
#include "FolderWatcher.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "FilmFiles.h"
#include "common/Messages.h"

namespace zelvo {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// IN_ONLYDIR makes adding the watch fail when the path is not a folder, so a plain file of that
// name counts as a missing folder.
constexpr std::uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
// When even the parent folder is gone there is nothing to watch: look again
// now and then.
constexpr auto kRetry = 2s;

[[noreturn]] void systemFailure(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

FolderWatcher::FolderWatcher(fs::path folder, Clock::duration settle, Done done, Note note)
    : folder_(fs::absolute(std::move(folder)).lexically_normal()),
      settle_(settle),
      done_(std::move(done)),
      note_(std::move(note))
{
    // "/a/b/" has an empty last part. Without the slash the parent is "/a" and the name "b", which
    // attach and the parent's events rely on.
    if (!folder_.has_filename())
        folder_ = folder_.parent_path();
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0)
        systemFailure("inotify");
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
        ::close(inotify_);
        systemFailure("eventfd");
    }
    attach();
}

FolderWatcher::~FolderWatcher()
{
    ::close(wake_);
    ::close(inotify_);
}

void FolderWatcher::attach()
{
    // The parent is watched before the folder is tried, so a folder made between the two calls
    // still raises an event.
    if (parentWatch_ < 0)
        parentWatch_ = ::inotify_add_watch(inotify_, folder_.parent_path().c_str(), kParentEvents);
    folderWatch_ = ::inotify_add_watch(inotify_, folder_.c_str(), kFolderEvents);
    if (folderWatch_ < 0) {
        retryAt_ = Clock::now() + kRetry;
        // missingSaid_ keeps this to one line per absence, however many retries fail.
        if (note_ && !missingSaid_)
            note_(fill(_("文件夹不在了，等它再出现：%1"), {folder_.string()}));
        missingSaid_ = true;
        return;
    }
    if (note_ && missingSaid_)
        note_(fill(_("文件夹又出现了：%1"), {folder_.string()}));
    attached_ = true;
    missingSaid_ = false;
    // What is there already (arrived while nobody watched, or came with the
    // folder) is treated as just closed.
    std::error_code ec;
    // Scanned after the watch is set: a film arriving in between is seen by the scan, the event or
    // both, and both still make one entry in pending_.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
        consider(it->path().filename().string());
}

void FolderWatcher::detach()
{
    // A watch follows the folder itself, not its path, so one that was moved away must be let go.
    // For a deleted folder the call fails, which does not matter.
    if (folderWatch_ >= 0)
        ::inotify_rm_watch(inotify_, folderWatch_);
    folderWatch_ = -1;
    attached_ = false;
    // These names belonged to the folder that went; attach scans again when one is back.
    pending_.clear();
    if (note_ && !missingSaid_)
        note_(fill(_("文件夹不在了，等它再出现：%1"), {folder_.string()}));
    missingSaid_ = true;
    retryAt_ = Clock::now() + kRetry;
}

void FolderWatcher::consider(const std::string& name)
{
    const fs::path file = folder_ / name;
    if (isPartialName(file) || !hasFilmExtension(file))
        return;
    std::optional<FileStamp> stamp = stampOf(file);
    if (!stamp)
        return;
    // Replaces an earlier entry, so each new close or move starts the settle time anew.
    pending_[name] = Pending{*stamp, Clock::now() + settle_};
}

void FolderWatcher::again(const fs::path& film, Clock::duration after)
{
    // Only films directly in the folder qualify, because pending_ holds bare names that are joined
    // to folder_ later.
    if (std::optional<FileStamp> stamp = stampOf(film); stamp && film.parent_path() == folder_)
        pending_[film.filename().string()] = Pending{*stamp, Clock::now() + after};
}

void FolderWatcher::readEvents()
{
    // Aligned for the cast below, and large enough that even an event with the longest name fits.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // The descriptor does not block, so a failed read here normally means the queue is empty.
        if (n <= 0)
            return;
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // len counts the padding after the name, so it gives the step to the next event, while
            // the name itself ends at its first NUL.
            p += sizeof(inotify_event) + e->len;
            const std::string name = e->len ? std::string(e->name) : std::string();
            // Tested before the descriptors: an overflow event carries wd -1, which would equal a
            // parentWatch_ that is not set.
            if (e->mask & IN_Q_OVERFLOW) {
                // Events were lost: look at everything again.
                if (attached_) {
                    detach();
                    attach();
                }
            } else if (e->wd == folderWatch_ && folderWatch_ >= 0) {
                if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                    detach();
                else if (e->mask & (IN_DELETE | IN_MOVED_FROM))
                    pending_.erase(name);
                else if (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))
                    consider(name);
            } else if (e->wd == parentWatch_) {
                if (e->mask & IN_IGNORED)
                    parentWatch_ = -1;
                else if (!attached_ && name == folder_.filename().string())
                    attach();
            }
        }
    }
}

std::optional<fs::path> FolderWatcher::takeSettled()
{
    const auto now = Clock::now();
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.due > now) {
            ++it;
            continue;
        }
        const fs::path file = folder_ / it->first;
        std::optional<FileStamp> stamp = stampOf(file);
        // With a settle time of 10 s, a film found changed when due gets another 10 s from now.
        if (stamp && *stamp != it->second.stamp) {
            // Still being written: the settle time starts again.
            it->second = Pending{*stamp, now + settle_};
            ++it;
            continue;
        }
        // Erased before it is handed out, so it comes back only through a new event, a scan or
        // again(). An empty file is dropped the same way and returns when it is next closed.
        it = pending_.erase(it);
        if (!stamp || stamp->size == 0 || (done_ && done_(file, *stamp)))
            continue;
        return file;
    }
    return std::nullopt;
}

int FolderWatcher::waitMillis() const
{
    auto wait = Clock::duration::max();
    const auto now = Clock::now();
    for (const auto& [name, p] : pending_)
        wait = std::min(wait, p.due - now);
    if (!attached_)
        wait = std::min(wait, retryAt_ - now);
    // No deadline at all: -1 lets poll sleep until a descriptor is ready.
    if (wait == Clock::duration::max())
        return -1;
    // Rounded up, since 0.4 ms cut to 0 would make poll spin until the deadline; a deadline
    // already past gives 0. The cap at INT_MAX only means waking early and computing again.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, Clock::duration::zero())).count();
    return static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
}

std::optional<fs::path> FolderWatcher::next(std::stop_token stop)
{
    // Runs on the thread that requests the stop. The eventfd keeps its count, so a stop between
    // the loop's test and poll still wakes poll at once.
    std::stop_callback wakeUp(stop, [this] {
        std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    });
    while (!stop.stop_requested()) {
        // Events come before settled films, so one just deleted or rewritten is not handed out on
        // its old entry.
        readEvents();
        if (!attached_ && Clock::now() >= retryAt_)
            attach();
        if (std::optional<fs::path> film = takeSettled())
            return film;
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, waitMillis()) < 0 && errno != EINTR)
            systemFailure("poll");
    }
    // Empties the counter; left over, it would make every poll of a later call return at once.
    std::uint64_t count = 0;
    (void)!::read(wake_, &count, sizeof count);
    return std::nullopt;
}

} // namespace zelvo
