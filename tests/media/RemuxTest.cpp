/*
 * Rewraps generated films with remux() and examines the MP4 from outside, through ffprobe(),
 * packetHashes() and indexBeforeData(). Comparing hashes of the undecoded packets shows that
 * streams were copied and not encoded again. The remaining tests expect an exception for an
 * unsuitable codec, a truncated source, an output path that cannot be written and a stop request.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "MediaCheck.h"
#include "common/Errors.h"
#include "media/MediaError.h"
#include "media/Remux.h"
#include "support/MovieFixtures.h"
#include "support/TempDir.h"

namespace zelvo {
namespace {

using namespace zelvo::test;

// Containers interleave their streams differently, so packets are compared per stream. The stable
// sort keeps each stream's own packet order, which must survive. The first two characters, such as
// "0 ", are enough for the single-digit stream indexes here.
std::vector<std::string> byStream(std::vector<std::string> lines)
{
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string& a, const std::string& b) { return a.substr(0, 2) < b.substr(0, 2); });
    return lines;
}

TEST(Remux, CopiesVideoAndAudioBitExactIntoMP4WithTheIndexFirst)
{
    TempDir dir;
    MovieSpec fixture;
    fixture.timecode = true; // a track that MP4 cannot carry is left out
    auto source = makeMovie(fixture);
    remux(source, dir / "out.mp4");

    auto probe = ffprobe(dir / "out.mp4");
    EXPECT_NE(probe["format"]["format_name"].get<std::string>().find("mp4"), std::string::npos);
    ASSERT_EQ(probe["streams"].size(), 2u);
    EXPECT_EQ(streamsOf(probe, "video").at(0)["codec_name"], "h264");
    EXPECT_EQ(streamsOf(probe, "audio").at(0)["codec_name"], "aac");
    EXPECT_TRUE(indexBeforeData(dir / "out.mp4"));
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 2.0, 0.1);

    auto before = byStream(packetHashes(source));
    std::erase_if(before, [](const std::string& l) { return l.starts_with("2 "); }); // the timecode track
    // Equal lists mean the same packets in the same order, with none lost, added or altered.
    EXPECT_EQ(byStream(packetHashes(dir / "out.mp4")), before);
}

TEST(Remux, AStreamThatBeginsLateStartsAtZero)
{
    TempDir dir;
    MovieSpec transport;
    transport.container = "ts"; // MPEG-TS starts its clock at 1.4 s
    remux(makeMovie(transport), dir / "out.mp4");
    auto probe = ffprobe(dir / "out.mp4");
    ASSERT_EQ(probe["streams"].size(), 2u);
    for (const auto& s : probe["streams"])
        EXPECT_LT(std::stod(s["start_time"].get<std::string>()), 0.05) << s["codec_type"];
}

TEST(Remux, RefusesWhatMP4CannotCarry)
{
    TempDir dir;
    MovieSpec proRes;
    proRes.codec = "prores";
    proRes.audioTracks = 0;
    try {
        remux(makeMovie(proRes), dir / "out.mp4");
        FAIL() << "rewrapped ProRes into MP4";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "无法封装这个文件");
    }
}

TEST(Remux, ReadingOrWritingTroubleIsAnErrorNotAShortFilm)
{
    TempDir dir;
    // With the index in front the cut file still opens, so the trouble comes only while packets
    // are read.
    auto cut = cutOffCopy(makeMovie({}), dir / "cut.mp4", 0.5);
    EXPECT_THROW(remux(cut, dir / "out.mp4"), MediaError);
    // The parent directory does not exist, so the output cannot be created.
    EXPECT_THROW(remux(makeMovie({}), dir / "missing" / "out.mp4"), MediaError);
}

TEST(Remux, EndsWithTheCancellationErrorWhenStopped)
{
    TempDir dir;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(remux(makeMovie({}), dir / "out.mp4", stop.get_token()), CancelledError);
}

} // namespace
} // namespace zelvo
