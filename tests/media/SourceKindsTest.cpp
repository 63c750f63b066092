// The kinds of source creators really have, each measured by the probe and
// made into what the job uploads: the main file (rewrapped when the probe
// allows it, else re-encoded), a transcoded picture and the poster.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "../e2e/HeadlessBrowser.h"
#include "MediaCheck.h"
#include "common/Errors.h"
#include "media/Poster.h"
#include "media/Probe.h"
#include "media/Remux.h"
#include "media/Transcode.h"
#include "support/MovieFixtures.h"
#include "support/TempDir.h"

namespace zelvo {
namespace {

using namespace zelvo::test;

const char* const onlySound = "这个文件只有声音，没有画面";
const char* const onePicture = "这个文件只是一张图片，不是视频";

struct SourceKind {
    const char* name;
    MovieSpec fixture;
    const char* refusal; // the probe's message, or null when the source is a film
    // A refused source's row stops at its message.
    int width = 0, height = 0; // displayed size
    double fps = 0;
    const char* codec = nullptr;
    bool canRemux = false;
    std::optional<int> shortSide{}; // of the transcoded picture; none: the main file
    int outWidth = 0, outHeight = 0;
    bool browser = false; // whether browsers play what the job uploads is the question
};

void PrintTo(const SourceKind& c, std::ostream* out)
{
    *out << c.name;
}

MovieSpec with(auto change)
{
    MovieSpec s;
    s.duration = 1;
    change(s);
    return s;
}

const SourceKind kinds[] = {
    {"h264_aac", with([](auto&) {}), nullptr, 320, 180, 25, "avc1", true, {}, 320, 180, true},
    {"portrait_phone",
     with([](auto& s) { s.rotation = 270; }),
     nullptr,
     180,
     320,
     25,
     "avc1",
     false,
     {},
     180,
     320,
     false},
    // 240×180 stored, pixels 4:3 wide: shown at 320×180.
    {"anamorphic", with([](auto& s) {
         s.width = 240;
         s.pixelAspect = "4/3";
     }),
     nullptr, 320, 180, 25, "avc1", true, 120, 214, 120, true},
    {"anamorphic_portrait",
     with([](auto& s) {
         s.width = 240;
         s.pixelAspect = "4/3";
         s.rotation = 270;
     }),
     nullptr,
     180,
     320,
     25,
     "avc1",
     false,
     {},
     180,
     320,
     false},
    {"interlaced_mpeg2_ts",
     with([](auto& s) {
         s.codec = "mpeg2";
         s.container = "ts";
         s.width = 320;
         s.height = 240;
         s.interlaced = true;
     }),
     nullptr,
     320,
     240,
     25,
     "m2v1",
     false,
     {},
     320,
     240,
     false},
    // 60 frames a second, then 15: an average of 1500/37.
    {"variable_rate",
     with([](auto& s) {
         s.fps = 60;
         s.duration = 2;
         s.variableRate = true;
         s.container = "mp4";
     }),
     nullptr,
     320,
     180,
     1500.0 / 37,
     "avc1",
     true,
     {},
     320,
     180,
     false},
    {"h264_422_10bit",
     with([](auto& s) {
         s.pixelFormat = "yuv422p10le";
         s.container = "mp4";
     }),
     nullptr,
     320,
     180,
     25,
     "avc1",
     false,
     {},
     320,
     180,
     true},
    {"prores_pcm",
     with([](auto& s) {
         s.codec = "prores";
         s.pcmAudio = true;
     }),
     nullptr,
     320,
     180,
     25,
     "apcn",
     false,
     {},
     320,
     180,
     false},
    {"hevc_mkv",
     with([](auto& s) {
         s.codec = "hevc";
         s.container = "mkv";
     }),
     nullptr,
     320,
     180,
     25,
     "hvc1",
     false,
     {},
     320,
     180,
     false},
    {"still_jpg", with([](auto& s) {
         s.codec = "mjpeg";
         s.container = "jpg";
         s.audioTracks = 0;
         s.singlePicture = true;
     }),
     onePicture},
    {"still_png", with([](auto& s) {
         s.codec = "png";
         s.container = "png";
         s.audioTracks = 0;
         s.singlePicture = true;
     }),
     onePicture},
    {"music_with_cover", with([](auto& s) {
         s.codec = "";
         s.container = "m4a";
         s.coverPicture = true;
     }),
     onlySound},
    {"one_frame_film", with([](auto& s) {
         s.container = "mp4";
         s.audioTracks = 0;
         s.singlePicture = true;
     }),
     onePicture},
};

class SourceKinds : public testing::TestWithParam<SourceKind> {};

double number(const nlohmann::json& v)
{
    return v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>();
}

// The shown size of a file's video as ffprobe reads it: stored size, pixel
// aspect, display matrix.
std::pair<int, int> shownSize(const nlohmann::json& video)
{
    double width = video["width"].get<int>(), height = video["height"].get<int>();
    std::string sar = video.value("sample_aspect_ratio", "1:1");
    auto colon = sar.find(':');
    if (colon != std::string::npos && sar != "0:1")
        width = width * std::stod(sar.substr(0, colon)) / std::stod(sar.substr(colon + 1));
    for (const auto& side : video.value("side_data_list", nlohmann::json::array()))
        if (side.contains("rotation") && int(std::abs(number(side["rotation"]))) % 180 == 90)
            std::swap(width, height);
    return {int(std::lround(width)), int(std::lround(height))};
}

struct Playback {
    int width = 0, height = 0, frames = 0;
};

// What Chromium shows of the file: the picture size and how many frames it decoded.
std::optional<Playback> playInChromium(const std::filesystem::path& movie, const TempDir& dir)
{
    auto page = dir / "play.html";
    std::ofstream(page) << R"(<!doctype html><video id="v" muted playsinline src="file://)" << movie.string()
                        << R"("></video><script>
const v = document.getElementById('v');
const say = t => console.log('zelvo-play ' + t);
v.play().catch(e => say('0 0 0 ' + e));
v.addEventListener('error', () => say('0 0 0 error ' + (v.error && v.error.code)));
v.addEventListener('timeupdate', () => {
  if (v.currentTime > 0.3)
    say(v.videoWidth + ' ' + v.videoHeight + ' ' + v.getVideoPlaybackQuality().totalVideoFrames);
});
</script>)";
    auto line = consoleLine("file://" + page.string(), "zelvo-play ", dir / "browser");
    if (!line)
        return std::nullopt;
    Playback p;
    std::istringstream(*line) >> p.width >> p.height >> p.frames;
    return p;
}

TEST_P(SourceKinds, AreMeasuredAndComeOutAsTheyAreShown)
{
    const SourceKind& c = GetParam();
    TempDir dir;
    auto source = makeMovie(c.fixture);
    if (c.refusal) {
        try {
            probe(source);
            FAIL() << "accepted as a film";
        } catch (const AppError& e) {
            EXPECT_STREQ(e.what(), c.refusal);
        }
        return;
    }

    MediaInfo info = probe(source);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_NEAR(info.fps, c.fps, 1e-3);
    EXPECT_EQ(info.codec, c.codec);
    EXPECT_EQ(info.canRemux, c.canRemux);

    // Transcoded: square pixels at the shown aspect, progressive, 8-bit
    // 4:2:0, never more than a second without a key frame.
    auto out = dir / "out.mp4";
    FrameSize size = transcode(source, out, info, c.shortSide, 1'000'000, {});
    EXPECT_EQ(size.width, c.outWidth);
    EXPECT_EQ(size.height, c.outHeight);
    auto video = streamsOf(ffprobe(out), "video").at(0);
    EXPECT_EQ(video["width"], c.outWidth);
    EXPECT_EQ(video["height"], c.outHeight);
    EXPECT_EQ(video.value("sample_aspect_ratio", "1:1"), "1:1");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["profile"], "High");
    EXPECT_EQ(video.value("field_order", "progressive"), "progressive");
    if (c.fixture.interlaced) {
        // Fields woven together comb on every moving edge.
        for (double at : {0.2, 0.6}) {
            auto ours = lineAlternation(rgbFrame(out, at, c.outWidth, c.outHeight), c.outWidth, c.outHeight);
            auto woven = lineAlternation(rgbFrame(source, at, c.outWidth, c.outHeight), c.outWidth, c.outHeight);
            EXPECT_LT(ours, 0.7 * woven) << "combing at " << at << " s";
        }
    }
    EXPECT_LE(largestKeyFrameGap(out), 1.0 + 1e-6);

    // The poster: upright, square pixels, at the shown aspect.
    auto poster = dir / "poster.jpg";
    std::ofstream(poster, std::ios::binary) << posterJPEG(source, info.duration);
    auto picture = streamsOf(ffprobe(poster), "video").at(0);
    EXPECT_EQ(picture["width"], c.width);
    EXPECT_EQ(picture["height"], c.height);

    // The main file as the job makes it keeps the size the site is told.
    auto main = out;
    if (info.canRemux) {
        main = dir / "main.mp4";
        remux(source, main);
    }
    auto mainVideo = streamsOf(ffprobe(main), "video").at(0);
    EXPECT_EQ(shownSize(mainVideo), std::make_pair(c.width, c.height));
    if (info.canRemux) {
        EXPECT_EQ(mainVideo["pix_fmt"], "yuv420p");
    }

    if (c.browser) {
        if (!haveChromium())
            GTEST_SKIP() << "chromium is not installed";
        auto played = playInChromium(main, dir);
        ASSERT_TRUE(played.has_value()) << "the browser reported nothing";
        EXPECT_EQ(played->width, c.width);
        EXPECT_EQ(played->height, c.height);
        EXPECT_GT(played->frames, 0) << "no picture decoded";
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceKinds, testing::ValuesIn(kinds),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zelvo
