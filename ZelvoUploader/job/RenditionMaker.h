// The rendition files of one job. The next one can be made ahead, on a
// thread of its own, while the job uploads the file before it; asked for a
// file that is not under way, it is made on the caller's thread. Each file is
// written under a temporary name and renamed when whole: a file under its
// final name is complete, also for the next run of an interrupted job.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "media/OutputSize.h"

namespace zelvo {

class RenditionMaker {
public:
    // Writes the file for `quality` at `to` and returns its picture size.
    using MakeFn = std::function<FrameSize(int quality, const std::filesystem::path& to, std::stop_token stop)>;

    RenditionMaker(std::filesystem::path folder, MakeFn make, std::stop_token stop);
    // Stops the file under way (its temporary file stays) and waits for it.
    ~RenditionMaker();
    RenditionMaker(const RenditionMaker&) = delete;
    RenditionMaker& operator=(const RenditionMaker&) = delete;

    static std::string fileName(int quality); // "q720.mp4"
    std::filesystem::path file(int quality) const { return folder_ / fileName(quality); }

    // Starts making the file ahead unless it is whole already or under way.
    void startAhead(int quality);
    // The file is being made ahead, or is whole already.
    bool madeOrUnderWay(int quality) const;

    // The picture size of the whole file for `quality`: the one made ahead
    // (waited for; its failure is thrown here), a whole one left by an
    // earlier run, or one made now.
    FrameSize get(int quality);

    // Removes the file and its temporary file.
    void remove(int quality) const;

private:
    FrameSize makeWhole(int quality, std::stop_token stop) const;
    std::optional<FrameSize> wholeFile(int quality) const;
    void stopAhead() noexcept;

    std::filesystem::path folder_;
    MakeFn make_;
    std::stop_token stop_;
    struct Ahead {
        int quality = 0;
        std::future<FrameSize> result;
        std::jthread thread;
    };
    std::optional<Ahead> ahead_;
    // Carries the job's stop to the thread making ahead.
    std::optional<std::stop_callback<std::function<void()>>> linked_;
};

} // namespace zelvo
