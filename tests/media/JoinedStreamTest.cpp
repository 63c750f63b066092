// Joined recordings and broadcasts change picture size, pixel format, frame
// rate and sound format midway. The whole film comes out at the size of its
// first stretch, with the sound of both.
#include <gtest/gtest.h>

#include <fstream>

#include "MediaCheck.h"
#include "media/Poster.h"
#include "media/Probe.h"
#include "media/Transcode.h"
#include "support/MovieFixtures.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace zelvo {
namespace {

using namespace zelvo::test;

// Filled by position in the test's braces, so the order of the fields matters: size and rate,
// pixel format, then tone, sample rate and channels.
struct Segment {
    int width, height, fps;
    const char* pixelFormat;
    int tone, sampleRate, channels;
};

// One second of each segment, written as MPEG-TS and joined byte for byte,
// as `cat a.ts b.ts` joins recordings.
std::filesystem::path joinedStream(const TempDir& dir, const std::vector<Segment>& segments)
{
    // The parts and the joined film all lie in the caller's folder, which must outlive the
    // returned path.
    std::filesystem::path joined = dir / "joined.ts";
    std::ofstream out(joined, std::ios::binary);
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        std::filesystem::path part = dir / ("segment" + std::to_string(i) + ".ts");
        // Each part lasts one second, so its index is also its start time: -output_ts_offset gives
        // segment 1 timestamps from about 1 s on, where segment 0 ends. Without it the clock would
        // start over at the join. A longer part would need a larger offset.
        ProgramResult r = runProgram({"ffmpeg",
                                      "-v",
                                      "error",
                                      "-nostdin",
                                      "-y",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "testsrc2=size=" + std::to_string(s.width) + "x" + std::to_string(s.height) +
                                          ":rate=" + std::to_string(s.fps) + ":duration=1",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "sine=frequency=" + std::to_string(s.tone) +
                                          ":sample_rate=" + std::to_string(s.sampleRate) + ":duration=1",
                                      "-c:v",
                                      "libx264",
                                      "-preset",
                                      "veryfast",
                                      "-pix_fmt",
                                      s.pixelFormat,
                                      "-c:a",
                                      "aac",
                                      "-ac",
                                      std::to_string(s.channels),
                                      "-output_ts_offset",
                                      std::to_string(i),
                                      "-f",
                                      "mpegts",
                                      part.string()});
        if (r.status != 0)
            throw std::runtime_error("ffmpeg failed making a segment: " + r.err);
        std::ifstream in(part, std::ios::binary);
        out << in.rdbuf();
    }
    // The stream is closed as the function returns, so its last buffered bytes are on disk before
    // the caller opens the film.
    return joined;
}

TEST(JoinedStream, ComesOutWholeAtTheFirstSegmentsSize)
{
    TempDir dir;
    // Everything differs between the two segments except the shape: both are 16:9, so 480x270
    // shrinks by 2/3 to exactly 320x180 and needs no bars.
    auto source = joinedStream(dir, {{320, 180, 25, "yuv420p", 440, 44100, 1}, //
                                     {480, 270, 30, "yuv444p", 660, 48000, 2}});
    MediaInfo info = probe(source);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 180);
    EXPECT_FALSE(posterJPEG(source, info.duration).empty());

    auto out = dir / "out.mp4";
    FrameSize size = transcode(source, out, info, std::nullopt, 500'000, {});
    EXPECT_EQ(size.width, 320);
    EXPECT_EQ(size.height, 180);

    auto probed = ffprobe(out);
    auto video = streamsOf(probed, "video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0]["width"], 320);
    EXPECT_EQ(video[0]["height"], 180);
    // A film that stopped at the join would last about 1 s and fail here; the 0.15 s leaves room
    // for frame and audio packet lengths.
    EXPECT_NEAR(std::stod(probed["format"]["duration"].get<std::string>()), 2.0, 0.15);

    // The second segment is scaled down whole, not cropped or stretched.
    auto ours = rgbFrame(out, 1.5, 320, 180);
    // 1.5 s is the middle of the second segment, away from the join. The source frame is asked for
    // at the same 320x180, so cropping or shifting raises the difference, while encoding loss may
    // stay below 12.
    EXPECT_LT(meanDifference(ours, rgbFrame(source, 1.5, 320, 180)), 12);

    // Both segments' sound, each in its own second.
    auto samples = monoSamples(out);
    ASSERT_GT(samples.size(), 96000u * 9 / 10);
    // At 48000 samples a second these windows are 0.1 to 0.9 s and 1.1 to 1.9 s, which leaves out
    // the sound around the join and at both ends.
    std::vector<float> first(samples.begin() + 4800, samples.begin() + 43200);
    std::vector<float> second(samples.begin() + 52800, samples.begin() + 91200);
    EXPECT_GT(toneLevel(first, 440), 0.05);
    EXPECT_GT(toneLevel(second, 660), 0.05);
    // The first tone must be gone by the second window, so sound that is repeated or runs late
    // fails even when both tones are present.
    EXPECT_LT(toneLevel(second, 440), 0.01);
}

} // namespace
} // namespace zelvo
