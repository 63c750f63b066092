/*
 * Measures generated films with probe() and compares the result with what their MovieSpec asked
 * for, then hands it files it must refuse. The rows of probeCases feed one parameterised test,
 * each pairing a fixture with the expected size, codec tag and canRemux. Refusals are checked by
 * their exact text: files that open but are turned down give an AppError, files that cannot be
 * opened a MediaError. The closing tests cover MediaError's texts, cancellation and fourCC().
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "media/MediaError.h"

extern "C" {
#include <libavutil/error.h>
}

#include "common/Errors.h"
#include "media/Probe.h"
#include "support/MovieFixtures.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace zelvo {
namespace {

using test::makeMovie;
using test::MovieSpec;

struct ProbeCase {
    const char* name;
    MovieSpec fixture;
    // The size as shown, not as stored: 320 × 180 turned by 270 degrees is expected as 180 × 320.
    int width, height;
    const char* codec;
    // In this table true only for unturned H.264 with at most one audio track, and that track AAC;
    // a second track, PCM or a rotation makes it false.
    bool canRemux;
};

// GoogleTest finds this by argument type and prints the name in place of the struct's raw bytes.
void PrintTo(const ProbeCase& c, std::ostream* out)
{
    *out << c.name;
}

// Starts from the default MovieSpec, so a row names just what sets it apart. The rows pass generic
// lambdas, which take the spec by reference and change it in place.
MovieSpec with(auto change)
{
    MovieSpec s;
    change(s);
    return s;
}

const ProbeCase probeCases[] = {
    {"h264_aac_mov", {}, 320, 180, "avc1", true},
    {"h264_aac_mp4", with([](auto& s) { s.container = "mp4"; }), 320, 180, "avc1", true},
    {"h264_no_audio", with([](auto& s) { s.audioTracks = 0; }), 320, 180, "avc1", true},
    {"h264_two_aac", with([](auto& s) { s.audioTracks = 2; }), 320, 180, "avc1", false},
    {"h264_pcm", with([](auto& s) { s.pcmAudio = true; }), 320, 180, "avc1", false},
    {"portrait_phone", with([](auto& s) { s.rotation = 270; }), 180, 320, "avc1", false},
    {"quarter_turn_other_way", with([](auto& s) { s.rotation = 90; }), 180, 320, "avc1", false},
    {"upside_down", with([](auto& s) { s.rotation = 180; }), 320, 180, "avc1", false},
    {"hevc_mp4", with([](auto& s) {
         s.codec = "hevc";
         s.container = "mp4";
     }),
     320, 180, "hvc1", false},
    {"prores_pcm", with([](auto& s) {
         s.codec = "prores";
         s.pcmAudio = true;
     }),
     320, 180, "apcn", false},
    // Matroska stores no tags: the codec's usual tag stands in.
    {"h264_mkv", with([](auto& s) { s.container = "mkv"; }), 320, 180, "avc1", true},
    {"h264_mpegts", with([](auto& s) { s.container = "ts"; }), 320, 180, "avc1", true},
    {"hevc_mkv", with([](auto& s) {
         s.codec = "hevc";
         s.container = "mkv";
     }),
     320, 180, "hvc1", false},
    {"mpeg2_mxf", with([](auto& s) {
         s.codec = "mpeg2";
         s.container = "mxf";
         s.pcmAudio = true;
     }),
     320, 180, "m2v1", false},
    {"hdr_hevc", with([](auto& s) {
         s.codec = "hevc";
         s.hdr = "pq";
         s.audioTracks = 0;
     }),
     320, 180, "hvc1", false},
};

class ProbeFixtures : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeFixtures, MeasuresDisplayedSizeCodecAndRemuxability)
{
    const ProbeCase& c = GetParam();
    MediaInfo info = probe(makeMovie(c.fixture));
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.shortSide(), std::min(c.width, c.height));
    EXPECT_EQ(info.codec, c.codec);
    EXPECT_EQ(info.canRemux, c.canRemux);
    EXPECT_NEAR(info.duration, c.fixture.duration, 0.1);
    EXPECT_DOUBLE_EQ(info.fps, 25.0);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, ProbeFixtures, testing::ValuesIn(probeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Probe, ReportsTheContainersVideoBitRateAndTheAverageFrameRate)
{
    MovieSpec fixture;
    fixture.fps = 29.97;
    fixture.videoBitrate = "400k";
    fixture.duration = 3;
    MediaInfo info = probe(makeMovie(fixture));
    // Video only: the 128 kbit/s of audio are not part of it.
    EXPECT_GT(info.bitrate, 200'000);
    // The encoder only aims at 400 kbit/s, and a short film can miss that by a good deal, hence
    // the wide range.
    EXPECT_LT(info.bitrate, 600'000);
    // Narrow enough to tell 29.97 from 30, yet wide enough for the exact broadcast rate
    // 30000/1001, about 29.97003.
    EXPECT_NEAR(info.fps, 29.97, 1e-4);
}

TEST(Probe, AFileWithoutAMovingPictureIsRefusedByWhatItIs)
{
    test::TempDir dir;
    // Subtitles alone, in a container that also carries films.
    std::ofstream(dir / "notes.srt") << "1\n00:00:00,000 --> 00:00:01,000\n你好\n";
    auto made = test::runProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", (dir / "notes.srt").string(), "-c:s",
                                  "srt", (dir / "notes.mkv").string()});
    // Stops here when the fixture could not be made; a refusal of a missing file would prove
    // nothing about subtitles.
    ASSERT_EQ(made.status, 0) << made.err;

    struct Case {
        const char* name;
        std::filesystem::path file;
        const char* refusal;
    };
    const Case cases[] = {
        {"music", makeMovie(with([](auto& s) {
             s.codec = "";
             s.container = "m4a";
         })),
         "这个文件只有声音，没有画面"},
        // Matroska converts when it holds a film; this one holds sound alone.
        {"sound_in_mkv", makeMovie(with([](auto& s) {
             s.codec = "";
             s.container = "mkv";
             s.pcmAudio = true;
         })),
         "这个文件只有声音，没有画面"},
        {"still_picture", makeMovie(with([](auto& s) {
             s.codec = "png";
             s.container = "png";
             s.audioTracks = 0;
             s.singlePicture = true;
         })),
         "这个文件只是一张图片，不是视频"},
        {"subtitles_only", dir / "notes.mkv", "这个文件里没有画面，也没有声音"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            probe(c.file);
            // ADD_FAILURE records the failure and goes on, where FAIL would return and leave the
            // remaining cases untried.
            ADD_FAILURE() << "accepted as a film";
        } catch (const AppError& e) {
            EXPECT_STREQ(e.what(), c.refusal);
        }
    }
}

TEST(Probe, AFilmWithoutAKnownLengthIsRefused)
{
    test::TempDir dir;
    // Matroska written to a pipe carries no duration.
    auto streamed =
        test::runProgram({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                          "testsrc2=size=160x90:rate=25:duration=1", "-c:v", "libx264", "-f", "matroska", "-"});
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    // The bytes go to a file only now, after the muxer has finished, so the missing duration stays
    // missing.
    std::ofstream(dir / "streamed.mkv", std::ios::binary) << streamed.out;
    try {
        probe(dir / "streamed.mkv");
        ADD_FAILURE() << "accepted";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "读不到视频时长");
    }
}

// The reason is in the window's language, not FFmpeg's English.
TEST(Probe, UnreadableFilesNameTheCauseInChinese)
{
    test::TempDir dir;
    // A fixed seed gives the same noise in every run, so a result can be repeated.
    std::mt19937 random(7);
    std::string noise(64 * 1024, '\0');
    for (char& c : noise)
        c = char(random());
    std::ofstream(dir / "noise.mov", std::ios::binary) << noise;
    // Opening for writing creates the file, and nothing is written: zero bytes.
    std::ofstream(dir / "empty.mp4", std::ios::binary);
    std::ofstream(dir / "notes.mp4") << "这不是影片，只是改了名字的文字。\n";
    std::filesystem::create_directory(dir / "folder.mov");

    // A movie whose index sits at the end, cut in half: the index is gone.
    std::ifstream whole(makeMovie({}), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), {});
    // The first half still begins like a real movie, unlike the noise, but is expected to fail
    // with the same message.
    std::ofstream(dir / "cut.mov", std::ios::binary) << bytes.substr(0, bytes.size() / 2);

    // "missing.mov" is the one name that is not created above.
    struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"noise.mov", "无法打开这个影片（文件损坏，或不是影片）"},
        {"notes.mp4", "无法打开这个影片（文件损坏，或不是影片）"},
        {"cut.mov", "无法打开这个影片（文件损坏，或不是影片）"},
        {"empty.mp4", "无法打开这个影片（文件是空的或不完整）"},
        {"missing.mov", "无法打开这个影片（找不到这个文件）"},
        {"folder.mov", "无法打开这个影片（这是一个文件夹，不是文件）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            probe(dir / c.name);
            ADD_FAILURE() << "accepted";
        } catch (const MediaError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(MediaError, UnlistedCausesGetTheGeneralText)
{
    // AVERROR turns the system's error number into FFmpeg's negative form. A full disk has a text
    // of its own, while AVERROR_EXTERNAL falls back to the general one.
    EXPECT_STREQ(MediaError("封装失败", AVERROR(ENOSPC)).what(), "封装失败（磁盘空间不足）");
    EXPECT_STREQ(MediaError("封装失败", AVERROR_EXTERNAL).what(), "封装失败（读写影片时出错）");
}

TEST(Probe, StopsWhenCancelled)
{
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(probe(makeMovie({}), stop.get_token()), CancelledError);
}

TEST(FourCC, LaysTheCodeOutMostSignificantByteFirst)
{
    // 0x61, 0x76, 0x63, 0x31 are the letters a, v, c and 1, read from the highest byte down.
    EXPECT_EQ(fourCC(0x61766331), "avc1");
    // The closing 0x20 is a space and belongs to the code, so it is kept.
    EXPECT_EQ(fourCC(0x61616320), "aac ");
    // One byte outside printable ASCII, here 0x81, turns the whole code into a single "?".
    EXPECT_EQ(fourCC(0x61706381), "?");
    EXPECT_EQ(fourCC(0x80000000), "?");
}

} // namespace
} // namespace zelvo
