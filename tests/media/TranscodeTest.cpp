/*
 * Transcodes small generated movies and checks what comes out. Most tests go through
 * transcodeMovie, which probes the source, hands the result to transcode and gathers the returned
 * size, the progress values and an ffprobe report of the output. Tests of picture and sound also
 * decode out.mp4 and measure pixels or tone levels, since stream fields alone cannot show a wrong
 * turn, colour or mix. Tests of progress, cancelling and refusals call transcode directly, to
 * choose the MediaInfo, the callback or the stop token themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "MediaCheck.h"
#include "common/Errors.h"
#include "media/MediaError.h"
#include "media/Probe.h"
#include "media/Transcode.h"
#include "support/MovieFixtures.h"
#include "support/TempDir.h"

namespace zelvo {
namespace {

using namespace zelvo::test;

// ffprobe's JSON gives some numbers as strings and others as plain numbers, so both are taken. A
// string that is no number makes std::stod throw, which fails the test.
double number(const nlohmann::json& v)
{
    return v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>();
}

TEST(OutputSize, ScalesTheShortSideDownAndMakesEverySideEven)
{
    // The long side follows the ratio and lands on an even number: 1280x534 at 360 gives 360 *
    // 1280 / 534 = 862.9, so 862. A short side above the source's (2160 for 1080) leaves the size
    // alone, and odd sides go up when nothing is scaled: 1025x541 becomes 1026x542. No side falls
    // below 2.
    struct {
        FrameSize displayed;
        std::optional<int> shortSide;
        int width, height;
    } cases[] = {
        {{1920, 1080}, 720, 1280, 720},         {{1920, 1080}, 540, 960, 540}, {{1080, 1920}, 720, 720, 1280},
        {{1920, 800}, 540, 1296, 540},          {{1280, 534}, 360, 862, 360},  {{1920, 1080}, 2160, 1920, 1080},
        {{1025, 541}, std::nullopt, 1026, 542}, {{1, 1}, std::nullopt, 2, 2},  {{3840, 2160}, 1, 2, 2},
    };
    for (const auto& c : cases) {
        FrameSize out = outputSize(c.displayed, c.shortSide);
        EXPECT_EQ(out.width, c.width) << c.displayed.width << "x" << c.displayed.height;
        EXPECT_EQ(out.height, c.height) << c.displayed.width << "x" << c.displayed.height;
    }
}

// What one run leaves to check: the size transcode returned, ffprobe's view of the file, and the
// progress values in the order they were reported.
struct Outcome {
    FrameSize size;
    nlohmann::json probe;
    std::vector<double> progress;
};

// The output is out.mp4 inside dir, so the caller's TempDir must outlive whatever it still reads
// from that file.
Outcome transcodeMovie(const TempDir& dir, const std::filesystem::path& source, std::optional<int> shortSide,
                       double bitrate)
{
    Outcome run;
    MediaInfo info = probe(source);
    run.size =
        transcode(source, dir / "out.mp4", info, shortSide, bitrate, [&](double f) { run.progress.push_back(f); });
    // -count_frames has ffprobe decode the streams and count; nb_read_frames is missing from the
    // report without it.
    run.probe = ffprobe(dir / "out.mp4", {"-count_frames"});
    return run;
}

TEST(Transcode, WritesBrowserPlayableH264AndAACAtTheRequestedSizeAndRate)
{
    TempDir dir;
    MovieSpec fixture;
    fixture.width = 640;
    fixture.height = 360;
    fixture.duration = 4;
    auto source = makeMovie(fixture);
    // The temporary stream closes at the end of this statement, so the old file is on disk before
    // transcode has to replace it.
    std::ofstream(dir / "out.mp4") << "an old file in the way";
    Outcome run = transcodeMovie(dir, source, 240, 500'000);

    EXPECT_EQ(run.size.width, 426);
    EXPECT_EQ(run.size.height, 240);
    auto video = streamsOf(run.probe, "video");
    ASSERT_EQ(video.size(), 1u);
    const auto& v = video[0];
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["profile"], "High");
    EXPECT_EQ(v["width"], 426);
    EXPECT_EQ(v["height"], 240);
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["color_range"], "tv");
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    // 4 s at 25 frames a second: no frame dropped or doubled.
    EXPECT_EQ(number(v["nb_read_frames"]), 100);
    // A wide margin, 350,000 to 650,000, because rate control has little time to settle in 4 s.
    EXPECT_NEAR(number(v["bit_rate"]), 500'000, 150'000);

    auto audio = streamsOf(run.probe, "audio");
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0]["codec_name"], "aac");
    EXPECT_EQ(audio[0]["sample_rate"], "48000");
    EXPECT_EQ(audio[0]["channels"], 2);
    EXPECT_EQ(audio[0]["channel_layout"], "stereo");
    EXPECT_NEAR(number(run.probe["format"]["duration"]), 4.0, 0.1);
    // With the index ahead of the media data, a browser can start playing before the whole file
    // has arrived.
    EXPECT_TRUE(indexBeforeData(dir / "out.mp4"));

    auto keys = keyFrameTimes(dir / "out.mp4");
    ASSERT_FALSE(keys.empty());
    EXPECT_DOUBLE_EQ(keys.front(), 0);
    // The last frame starts at 3.96 s. Adding it as if it were a key frame makes the loop check
    // the stretch after the last real key frame too.
    keys.push_back(4.0 - 0.04); // the last frame
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 1.0 + 1e-6) << "between key frames at " << keys[i - 1];

    // One call for each of the 100 frames. It is an ASSERT because back() below needs a filled
    // vector.
    ASSERT_EQ(run.progress.size(), 100u);
    for (size_t i = 0; i < run.progress.size(); ++i) {
        EXPECT_GE(run.progress[i], 0);
        EXPECT_LE(run.progress[i], 1);
        if (i > 0) {
            EXPECT_GE(run.progress[i], run.progress[i - 1]);
        }
    }
    EXPECT_GT(run.progress.back(), 0.95);
}

TEST(Transcode, ProgressNeverExceedsOneWhenTheProbedDurationIsShort)
{
    TempDir dir;
    auto source = makeMovie({});
    MediaInfo info = probe(source);
    // Without a cap, progress would run to about 2 here. The exact 1.0 below shows that it is
    // capped and also that the end is reached.
    info.duration = 1; // the film is 2 s long
    double highest = 0;
    transcode(source, dir / "out.mp4", info, 120, 300'000, [&](double f) { highest = std::max(highest, f); });
    EXPECT_DOUBLE_EQ(highest, 1.0);
}

// width, height and audioTracks are what the output must have, not what the fixture has: two
// source tracks still expect 1.
struct SourceCase {
    const char* name;
    MovieSpec fixture;
    int width, height;
    size_t audioTracks;
};

// GoogleTest finds this by the argument's namespace and prints the name in place of the struct's
// raw bytes.
void PrintTo(const SourceCase& c, std::ostream* out)
{
    *out << c.name;
}

// Starts from a default MovieSpec, so a table row states only what differs from it.
MovieSpec with(auto change)
{
    MovieSpec s;
    change(s);
    return s;
}

// The default picture is 320x180; a quarter turn swaps the sides to 180x320, while a half turn
// keeps them.
const SourceCase sourceCases[] = {
    {"portrait_phone", with([](auto& s) { s.rotation = 270; }), 180, 320, 1},
    {"other_quarter_turn", with([](auto& s) { s.rotation = 90; }), 180, 320, 1},
    {"upside_down", with([](auto& s) { s.rotation = 180; }), 320, 180, 1},
    {"prores_10bit_422_with_pcm", with([](auto& s) {
         s.codec = "prores";
         s.pcmAudio = true;
     }),
     320, 180, 1},
    {"two_audio_tracks_mixed_into_one", with([](auto& s) { s.audioTracks = 2; }), 320, 180, 1},
    {"no_audio", with([](auto& s) { s.audioTracks = 0; }), 320, 180, 0},
    {"hevc_in_matroska", with([](auto& s) {
         s.codec = "hevc";
         s.container = "mkv";
     }),
     320, 180, 1},
    {"mpeg2_in_mxf", with([](auto& s) {
         s.codec = "mpeg2";
         s.container = "mxf";
         s.pcmAudio = true;
     }),
     320, 180, 1},
};

class TranscodeSources : public testing::TestWithParam<SourceCase> {};

// Each output stands as the ffmpeg tool shows the source (it turns pictures
// upright by itself), is 8-bit 4:2:0 High and has one stereo track at most.
TEST_P(TranscodeSources, ComeOutUprightAsHighProfileWithOneMixedTrack)
{
    const SourceCase& c = GetParam();
    TempDir dir;
    auto source = makeMovie(c.fixture);
    Outcome run = transcodeMovie(dir, source, std::nullopt, 1'000'000);

    EXPECT_EQ(run.size.width, c.width);
    EXPECT_EQ(run.size.height, c.height);
    auto video = streamsOf(run.probe, "video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0]["width"], c.width);
    EXPECT_EQ(video[0]["height"], c.height);
    EXPECT_EQ(video[0]["profile"], "High");
    EXPECT_EQ(video[0]["pix_fmt"], "yuv420p");
    auto audio = streamsOf(run.probe, "audio");
    ASSERT_EQ(audio.size(), c.audioTracks);
    for (const auto& a : audio) {
        EXPECT_EQ(a["channels"], 2);
        EXPECT_EQ(a["sample_rate"], "48000");
    }

    // The size cannot tell a right quarter turn from the opposite one, as both give 180x320. The
    // two differ by a half turn, so the output must be near the upright source frame and at least
    // three times further from the same frame flipped both ways.
    auto ours = rgbFrame(dir / "out.mp4", 1.0, c.width, c.height);
    double right = meanDifference(ours, rgbFrame(source, 1.0, c.width, c.height));
    double turned = meanDifference(ours, rgbFrame(source, 1.0, c.width, c.height, "hflip,vflip"));
    EXPECT_LT(right, 12);
    EXPECT_LT(right * 3, turned);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, TranscodeSources, testing::ValuesIn(sourceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fixtures' tracks are sines of 440 Hz and 660 Hz.
TEST(Transcode, MixesEveryAudioTrackIntoTheOneStereoTrack)
{
    // The run with one track is the control: 660 Hz must stay under 1% of 440 Hz there, so the
    // tone found with two tracks can only come from the second.
    for (int tracks : {1, 2}) {
        SCOPED_TRACE(tracks);
        TempDir dir;
        MovieSpec fixture;
        fixture.audioTracks = tracks;
        Outcome run = transcodeMovie(dir, makeMovie(fixture), 120, 300'000);
        ASSERT_EQ(streamsOf(run.probe, "audio").size(), 1u);
        auto samples = monoSamples(dir / "out.mp4");
        double first = toneLevel(samples, 440), second = toneLevel(samples, 660);
        EXPECT_GT(first, 0.05);
        if (tracks == 2) {
            // Both tracks must be about equally loud in the mix, within 30%.
            EXPECT_NEAR(second / first, 1.0, 0.3) << "the second track is missing from the mix";
        } else {
            EXPECT_LT(second, first * 0.01);
        }
    }
}

// A flat SDR colour stored as BT.2020 HDR must come back close to itself;
// read as plain BT.709 it would look grey and washed out.
TEST(Transcode, HDRComesOutWithNaturalBT709Colours)
{
    for (const char* transfer : {"pq", "hlg"}) {
        SCOPED_TRACE(transfer);
        TempDir dir;
        MovieSpec fixture;
        fixture.codec = "hevc";
        fixture.hdr = transfer;
        fixture.audioTracks = 0;
        fixture.pattern = "color=c=0xB03838";
        Outcome run = transcodeMovie(dir, makeMovie(fixture), std::nullopt, 1'000'000);
        auto v = streamsOf(run.probe, "video").at(0);
        EXPECT_EQ(v["color_transfer"], "bt709");
        EXPECT_EQ(v["pix_fmt"], "yuv420p");
        // The picture is one flat colour, so a small frame is enough for the mean. With 24 either
        // way, red must lie in 152 to 200 and the others in 32 to 80, which a greyed picture would
        // miss.
        auto colour = meanColour(rgbFrame(dir / "out.mp4", 1.0, 64, 36));
        EXPECT_NEAR(colour[0], 0xB0, 24);
        EXPECT_NEAR(colour[1], 0x38, 24);
        EXPECT_NEAR(colour[2], 0x38, 24);
    }
}

TEST(Transcode, StopsWithinAFrameWhenCancelled)
{
    TempDir dir;
    auto source = makeMovie({});
    MediaInfo info = probe(source);

    std::stop_source stop;
    int calls = 0, afterStop = 0;
    EXPECT_THROW(transcode(
                     source, dir / "out.mp4", info, std::nullopt, 1'000'000,
                     [&](double) {
                         ++calls;
                         // Tested before the stop is requested below, so the fifth call does not
                         // count itself; only a sixth call would raise afterStop.
                         if (stop.stop_requested())
                             ++afterStop;
                         if (calls == 5)
                             stop.request_stop();
                     },
                     stop.get_token()),
                 CancelledError);
    EXPECT_EQ(afterStop, 0);

    // A token already stopped at the start must end the work before any progress is reported.
    std::stop_source before;
    before.request_stop();
    calls = 0;
    EXPECT_THROW(
        transcode(
            source, dir / "out2.mp4", info, std::nullopt, 1'000'000, [&](double) { ++calls; }, before.get_token()),
        CancelledError);
    EXPECT_EQ(calls, 0);
}

TEST(Transcode, RefusesSourcesWithoutPictureOrBrokenFiles)
{
    TempDir dir;
    // Filled in by hand to match the default movie, so that the refusals come from transcode and
    // not from an earlier probe.
    MediaInfo info;
    info.duration = 2;
    info.fps = 25;

    MovieSpec audioOnly;
    audioOnly.codec = "";
    audioOnly.container = "m4a";
    try {
        transcode(makeMovie(audioOnly), dir / "out.mp4", info, std::nullopt, 1'000'000, {});
        FAIL();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "没有视频轨");
    }

    try {
        transcode(makeMovie({}), dir / "missing" / "out.mp4", info, std::nullopt, 1'000'000, {});
        FAIL() << "wrote into a folder that is not there";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "无法写入临时文件");
    }

    // NaN is tried as well because it compares false with everything, so a plain "<= 0" test would
    // let it through.
    for (double unusable : {0.0, -1.0, std::nan("")}) {
        try {
            transcode(makeMovie({}), dir / "out.mp4", info, std::nullopt, unusable, {});
            FAIL() << "encoded at " << unusable << " bit/s";
        } catch (const AppError& e) {
            EXPECT_STREQ(e.what(), "编码器不支持 320×180");
        }
    }

    std::ofstream(dir / "junk.mp4", std::ios::binary) << std::string(100'000, '\x17');
    // Only the type is checked here, whereas the other refusals must carry the exact message shown
    // to the user.
    EXPECT_THROW(transcode(dir / "junk.mp4", dir / "out.mp4", info, std::nullopt, 1'000'000, {}), MediaError);

    // The index survives, half the pictures do not: no silently short film.
    auto cut = cutOffCopy(makeMovie({}), dir / "cut.mp4", 0.5);
    // probe(cut) has to succeed, as the index is still whole; an AppError from it would carry
    // another message and fail the comparison below.
    try {
        transcode(cut, dir / "out.mp4", probe(cut), std::nullopt, 1'000'000, {});
        FAIL() << "a cut-off film came out as if whole";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "读取视频中途失败");
    }
}

} // namespace
} // namespace zelvo
