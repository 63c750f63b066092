/*
 * Checks which smaller qualities a film is offered and the bitrates for its main version and its
 * renditions. Each test walks a table of made-up sources, so no film is opened. Rows sit in pairs
 * around the limits, such as 1080 and 1081 lines.
 */
#include <gtest/gtest.h>

#include "media/Ladder.h"

namespace zelvo {
namespace {

// The defaults give an unknown bitrate (0) and an ordinary frame rate, so a row names only what it
// tests.
MediaInfo source(int width, int height, const char* codec = "avc1", double bitrate = 0, double fps = 25)
{
    MediaInfo info;
    info.width = width;
    info.height = height;
    info.codec = codec;
    info.bitrate = bitrate;
    info.fps = fps;
    info.duration = 10;
    return info;
}

TEST(Ladder, OffersEveryStepStrictlyBelowTheShortSideLargestFirst)
{
    // A step equal to the short side is left out: 2160 lines start at 1440, 2161 at 2160. Portrait
    // 1080x1920 gives the same list as landscape.
    struct {
        int width, height;
        std::vector<int> expected;
    } cases[] = {
        {3840, 2160, {1440, 1080, 720, 540}},
        {3842, 2161, {2160, 1440, 1080, 720, 540}},
        {1920, 1080, {720, 540}},
        {1080, 1920, {720, 540}},
        {1280, 720, {540}},
        {960, 540, {}},
        {640, 360, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(availableQualities(source(c.width, c.height)), c.expected) << c.width << "x" << c.height;
}

TEST(Ladder, MainBitrateIsTheTierOrAComparableSourcesRateWithHeadroom)
{
    // 8,000,000 x 1.3 = 10,400,000 stays under the 12,000,000 tier, but 20,000,000 x 1.3 is capped
    // by it. For apcn the source's rate is ignored.
    struct {
        MediaInfo info;
        double expected;
    } cases[] = {
        {source(1920, 1080, "avc1", 8'000'000), 10'400'000},
        {source(1920, 1080, "apcn", 8'000'000), 12'000'000},
        {source(1920, 1080, "apcn", 100'000), 12'000'000},
        {source(1920, 1080, "avc1", 0), 12'000'000},
        {source(1920, 1080, "hev1", 20'000'000), 12'000'000},
        {source(1280, 720, "hvc1", 1'000'000), 1'300'000},
        {source(1280, 720, "avc1"), 6'000'000},
        {source(1920, 1081, "avc1"), 20'000'000},
        {source(2560, 1440, "avc1"), 20'000'000},
        {source(2560, 1441, "avc1"), 40'000'000},
        {source(1080, 1920, "avc1", 8'000'000), 10'400'000},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(mainBitrate(c.info), c.expected) << c.info.codec << " " << c.info.shortSide();
}

TEST(Ladder, RenditionBitrateRaisesFastSourcesAndCapsAtTheScaledSourceRate)
{
    // The second row is 2,000,000 x (720/1080)^1.2, below the 3,000,000 x 1.4 for 50 fps. The
    // third would scale to about 57,000 but stays at 400,000.
    struct {
        int quality;
        MediaInfo info;
        double expected;
    } cases[] = {
        {720, source(1920, 1080, "avc1", 8'000'000, 25), 3'000'000},
        {720, source(1920, 1080, "avc1", 2'000'000, 50), 1'229'477.3},
        {540, source(3840, 2160, "hvc1", 300'000), 400'000},
        {1080, source(3840, 2160, "apcn", 1'000, 60), 6'000'000 * 1.4},
        {2160, source(7680, 4320, "apcn"), 24'000'000},
        {1440, source(3840, 2160, "apcn"), 12'000'000},
        {540, source(1920, 1080, "apcn"), 1'600'000},
        {480, source(1920, 1080, "apcn"), 3'000'000},
        {720, source(1920, 1080, "apcn", 0, 35), 3'000'000},
        {720, source(1920, 1080, "apcn", 0, 35.01), 4'200'000},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(renditionBitrate(c.quality, c.info), c.expected, 0.5) << c.quality << " " << c.info.codec;
}

} // namespace
} // namespace zelvo
