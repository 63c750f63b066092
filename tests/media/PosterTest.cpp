/*
 * Judges posters against pictures that the ffmpeg tool takes from the same film. Each case makes a
 * film from a MovieSpec, lets posterJPEG() take its picture, and stores the JPEG with saved() so
 * that ffprobe() can measure it and rgbFrame() can decode it. Both pictures then have the same
 * size and format, as meanDifference() requires. The other tests cover the choice of time, files
 * without a usable picture, and cancellation.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "MediaCheck.h"
#include "common/Errors.h"
#include "media/MediaError.h"
#include "media/Poster.h"
#include "support/MovieFixtures.h"
#include "support/TempDir.h"

namespace zelvo {
namespace {

using namespace zelvo::test;

// Uses one fixed name, so a later call in the same directory replaces the file. The stream is a
// temporary and is closed before the path is returned.
std::filesystem::path saved(const TempDir& dir, const std::string& jpeg)
{
    auto file = dir / "poster.jpg";
    std::ofstream(file, std::ios::binary) << jpeg;
    return file;
}

TEST(Poster, IsTakenAtAFifthOfTheFilmButNoLaterThanThirtySeconds)
{
    EXPECT_DOUBLE_EQ(posterTime(10), 2);
    EXPECT_DOUBLE_EQ(posterTime(100), 20);
    // At 150 s a fifth is exactly 30 s, where the limit takes over; 7200 s would otherwise give
    // 1440.
    EXPECT_DOUBLE_EQ(posterTime(150), 30);
    EXPECT_DOUBLE_EQ(posterTime(7200), 30);
}

// The frame the ffmpeg tool shows (upright) at that time is the reference;
// the same picture turned over, or the first frame, must be clearly further off.
TEST(Poster, IsTheUprightFrameAtItsTimeScaledToFit960)
{
    struct {
        const char* name;
        MovieSpec fixture;
        int width, height;
    } cases[] = {
        {"landscape",
         [] {
             MovieSpec s;
             s.duration = 4;
             return s;
         }(),
         320, 180},
        {"portrait phone",
         [] {
             MovieSpec s;
             s.duration = 4;
             s.rotation = 270;
             return s;
         }(),
         180, 320},
        {"other quarter turn",
         [] {
             MovieSpec s;
             s.duration = 4;
             s.rotation = 90;
             return s;
         }(),
         180, 320},
        // No index to seek by, and a single key frame at the start.
        {"mpeg-ts",
         [] {
             MovieSpec s;
             s.duration = 4;
             s.container = "ts";
             return s;
         }(),
         320, 180},
        // No index, and seeking lands between key frames.
        {"mpeg-ts, key frame every half second",
         [] {
             MovieSpec s;
             s.duration = 4;
             s.container = "ts";
             // At 25 frames a second this puts key frames at 0.48 and 0.96 s, on either side of
             // the poster's 0.8 s.
             s.keyFrameInterval = 12;
             return s;
         }(),
         320, 180},
        // Stored 240 wide with pixels 4:3 wide: a JPEG has square pixels.
        {"anamorphic",
         [] {
             MovieSpec s;
             s.duration = 4;
             s.width = 240;
             s.pixelAspect = "4/3";
             return s;
         }(),
         320, 180},
        {"large",
         [] {
             MovieSpec s;
             s.width = 1920;
             s.height = 1080;
             // Too short for the timing comparisons below, which need 4 s; this case is about
             // size.
             s.duration = 1;
             s.audioTracks = 0;
             return s;
         }(),
         960, 540},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto movie = makeMovie(c.fixture);
        std::string jpeg = posterJPEG(movie, c.fixture.duration);
        ASSERT_GT(jpeg.size(), 2u);
        EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
        auto probe = ffprobe(saved(dir, jpeg));
        EXPECT_EQ(probe["streams"][0]["codec_name"], "mjpeg");
        EXPECT_EQ(probe["streams"][0]["width"], c.width);
        EXPECT_EQ(probe["streams"][0]["height"], c.height);

        // The plain fifth is enough here, as the fixtures are far shorter than the 150 s where the
        // limit begins.
        double at = 0.2 * c.fixture.duration;
        auto ours = rgbFrame(saved(dir, jpeg), 0, c.width, c.height);
        double right = meanDifference(ours, rgbFrame(movie, at, c.width, c.height));
        // A half turn keeps width and height, so the size checks above cannot notice it; only the
        // pixels can.
        double turned = meanDifference(ours, rgbFrame(movie, at, c.width, c.height, "hflip,vflip"));
        EXPECT_LT(right, 12) << "not the film's upright picture";
        EXPECT_LT(right * 3, turned);
        if (c.fixture.duration >= 4) {
            double first = meanDifference(ours, rgbFrame(movie, 0, c.width, c.height));
            EXPECT_LT(right * 1.5, first) << "not taken at a fifth of the film";
            // 0.12 s is three frames at 25 frames a second.
            double later = meanDifference(ours, rgbFrame(movie, at + 0.12, c.width, c.height));
            EXPECT_LT(right, later) << "taken a few frames late";
        }
    }
}

TEST(Poster, FailsClearlyWithoutAPicture)
{
    MovieSpec audioOnly;
    // An empty codec makes a film without a video stream.
    audioOnly.codec = "";
    audioOnly.container = "m4a";
    try {
        posterJPEG(makeMovie(audioOnly), 2);
        FAIL();
    } catch (const AppError& e) {
        // The exact text, with no cause in brackets: the file itself opens well, it just has no
        // picture to take.
        EXPECT_STREQ(e.what(), "截取封面失败");
    }
    TempDir dir;
    std::ofstream(dir / "junk.mov", std::ios::binary) << std::string(4096, '\x42');
    EXPECT_THROW(posterJPEG(dir / "junk.mov", 2), MediaError);

    std::stop_source stop;
    // Stopped before the call begins, so the outcome does not depend on timing.
    stop.request_stop();
    EXPECT_THROW(posterJPEG(makeMovie({}), 2, stop.get_token()), CancelledError);
}

} // namespace
} // namespace zelvo
