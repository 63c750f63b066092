// A stop or a failure at any point of the media work frees everything it
// had opened: the work is stopped at each of its stop checks in turn, from
// the first step of opening the source on. The sanitizer build reports any
// memory left behind; both builds see the files and threads left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "MediaCheck.h"
#include "common/Errors.h"
#include "media/Poster.h"
#include "media/Probe.h"
#include "media/Remux.h"
#include "media/StopCheck.h"
#include "media/Transcode.h"
#include "support/MovieFixtures.h"
#include "support/TempDir.h"

namespace zelvo {
namespace {

using test::makeMovie;
using test::MovieSpec;
using test::TempDir;

// What a leaked demuxer, muxer, decoder or encoder holds on to that a
// normal build can see: open files and running threads.
struct Held {
    long files = 0, threads = 0;
    bool operator==(const Held&) const = default;
};

void PrintTo(const Held& h, std::ostream* out)
{
    *out << h.files << " open files, " << h.threads << " threads";
}

Held held()
{
    auto count = [](const char* folder) {
        auto entries = std::filesystem::directory_iterator(folder);
        return long(std::distance(begin(entries), end(entries)));
    };
    return {count("/proc/self/fd"), count("/proc/self/task")};
}

// Small, so that each of its few hundred checks can be a stop: two sound
// tracks (the mix) beside the picture.
std::filesystem::path smallFilm()
{
    MovieSpec s;
    s.width = 96;
    s.height = 54;
    s.fps = 10;
    s.duration = 0.3;
    s.audioTracks = 2;
    s.container = "mp4";
    return makeMovie(s);
}

struct Work {
    const char* name;
    std::function<void(const std::filesystem::path& source, const std::filesystem::path& to, std::stop_token)> run;
};

void PrintTo(const Work& w, std::ostream* out)
{
    *out << w.name;
}

const Work works[] = {
    {"probe", [](const auto& source, const auto&, std::stop_token stop) { probe(source, stop); }},
    {"poster", [](const auto& source, const auto&, std::stop_token stop) { posterJPEG(source, 0.3, stop); }},
    {"remux", [](const auto& source, const auto& to, std::stop_token stop) { remux(source, to, stop); }},
    // As the rendition made ahead does it.
    {"transcode",
     [](const auto& source, const auto& to, std::stop_token stop) {
         MediaInfo info;
         info.duration = 0.3;
         info.fps = 10;
         transcode(source, to, info, 36, 200'000, {}, stop);
     }},
};

class StopAtEachCheck : public testing::TestWithParam<Work> {};

TEST_P(StopAtEachCheck, FreesEverythingItHadOpened)
{
    const Work& work = GetParam();
    TempDir dir;
    auto source = smallFilm();
    auto to = dir / "out.mp4";

    int checks = 0;
    {
        media::StopAtCheck never(0);
        work.run(source, to, {});
        checks = never.checks();
    }
    // The opening alone (and its reads inside FFmpeg) asks more than once.
    ASSERT_GT(checks, 3);
    const Held before = held();

    for (int at = 1; at <= checks; ++at) {
        SCOPED_TRACE("stopped at check " + std::to_string(at) + " of " + std::to_string(checks));
        media::StopAtCheck stop(at);
        EXPECT_THROW(work.run(source, to, {}), CancelledError);
        EXPECT_GE(stop.checks(), at);
        ASSERT_EQ(held(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Works, StopAtEachCheck, testing::ValuesIn(works),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StopAtEachCheck, CountsOnlyTheThreadThatSetItAndStopsNothingElse)
{
    auto source = smallFilm();
    media::StopAtCheck first(1);
    std::thread other([&] { EXPECT_NO_THROW(probe(source)); });
    other.join();
    EXPECT_EQ(first.checks(), 0);
    EXPECT_THROW(probe(source), CancelledError);
}

TEST(FailedSetUp, FreesEverythingItHadOpened)
{
    TempDir dir;
    auto source = smallFilm();
    std::ofstream(dir / "junk.mp4", std::ios::binary) << std::string(100'000, '\x17');
    auto cut = test::cutOffCopy(source, dir / "cut.mp4", 0.5);
    MediaInfo info;
    info.duration = 0.3;
    info.fps = 10;

    struct Case {
        const char* name;
        std::filesystem::path source, to;
        double bitrate;
    };
    const Case cases[] = {
        {"damaged_source", dir / "junk.mp4", dir / "out.mp4", 200'000},
        // Midway, where the pictures the index promises are missing.
        {"cut_off_source", cut, dir / "out.mp4", 200'000},
        // After the source, the decoder and the output were opened.
        {"encoder_refused", source, dir / "out.mp4", 0},
        // After both halves were set up, when the file is created.
        {"destination_missing", source, dir / "missing" / "out.mp4", 200'000},
    };
    const Held before = held();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            transcode(c.source, c.to, info, std::nullopt, c.bitrate, {});
            ADD_FAILURE() << "made a film";
        } catch (const CancelledError&) {
            ADD_FAILURE() << "taken for a stop";
        } catch (const std::exception&) {
        }
        EXPECT_EQ(held(), before);
    }
}

} // namespace
} // namespace zelvo
