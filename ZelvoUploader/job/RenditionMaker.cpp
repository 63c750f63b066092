#include "RenditionMaker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "UserFolders.h"
#include "common/Errors.h"
#include "media/Probe.h"

namespace zelvo {

namespace fs = std::filesystem;

namespace {

fs::path partOf(const fs::path& file)
{
    fs::path part = file;
    part += ".part";
    return part;
}

// The rendition made ahead yields the processor to the upload beside it
// (reading, sending, the poster): the upload is what the user waits on, and
// the transcode takes whatever is left, which is nearly all. Its encoder's
// and decoder's threads, started from this one, inherit the lower priority.
void yieldToTheUpload()
{
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        (void)setpriority(PRIO_PROCESS, self, std::min(now + 5, 19));
}

} // namespace

RenditionMaker::RenditionMaker(fs::path folder, MakeFn make, std::stop_token stop)
    : folder_(std::move(folder)),
      make_(std::move(make)),
      stop_(std::move(stop))
{
}

RenditionMaker::~RenditionMaker()
{
    stopAhead();
}

std::string RenditionMaker::fileName(int quality)
{
    return "q" + std::to_string(quality) + ".mp4";
}

void RenditionMaker::stopAhead() noexcept
{
    if (!ahead_)
        return;
    linked_.reset();
    ahead_->thread.request_stop();
    if (ahead_->thread.joinable())
        ahead_->thread.join();
    ahead_.reset();
}

FrameSize RenditionMaker::makeWhole(int quality, std::stop_token stop) const
{
    const fs::path part = partOf(file(quality));
    FrameSize size = make_(quality, part, stop);
    throwIfStopped(stop);
    makePrivateFile(part);
    fs::rename(part, file(quality));
    return size;
}

std::optional<FrameSize> RenditionMaker::wholeFile(int quality) const
{
    std::error_code ec;
    if (!fs::is_regular_file(file(quality), ec))
        return std::nullopt;
    try {
        MediaInfo made = probe(file(quality), stop_);
        return FrameSize{int(made.width), int(made.height)};
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        // Not a whole movie after all (left by an older version): made again.
        remove(quality);
        return std::nullopt;
    }
}

void RenditionMaker::startAhead(int quality)
{
    if (madeOrUnderWay(quality))
        return;
    stopAhead();
    std::packaged_task<FrameSize(std::stop_token)> task([this, quality](std::stop_token stop) {
        yieldToTheUpload();
        return makeWhole(quality, stop);
    });
    Ahead a;
    a.quality = quality;
    a.result = task.get_future();
    a.thread = std::jthread(std::move(task));
    ahead_ = std::move(a);
    linked_.emplace(stop_, [this] { ahead_->thread.request_stop(); });
}

bool RenditionMaker::madeOrUnderWay(int quality) const
{
    std::error_code ec;
    return (ahead_ && ahead_->quality == quality) || fs::is_regular_file(file(quality), ec);
}

FrameSize RenditionMaker::get(int quality)
{
    if (ahead_ && ahead_->quality == quality) {
        std::future<FrameSize> result = std::move(ahead_->result);
        linked_.reset();
        if (ahead_->thread.joinable())
            ahead_->thread.join();
        ahead_.reset();
        return result.get();
    }
    if (std::optional<FrameSize> made = wholeFile(quality))
        return *made;
    return makeWhole(quality, stop_);
}

void RenditionMaker::remove(int quality) const
{
    std::error_code ec;
    fs::remove(file(quality), ec);
    fs::remove(partOf(file(quality)), ec);
}

} // namespace zelvo
