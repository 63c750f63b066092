/*
 * Picks rendition sizes from a fixed ladder and bit rates from fixed tables, then lowers a rate
 * when the source's own rate is known, comes from a comparable codec and gives a smaller figure.
 */
#include "media/Ladder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zelvo {

namespace {

constexpr std::array ladder{2160, 1440, 1080, 720, 540};

// Only for H.264 and HEVC sources is the source's own rate comparable.
bool comparable(const MediaInfo& info)
{
    return info.codec == "avc1" || info.codec == "hvc1" || info.codec == "hev1";
}

double tableRate(int quality)
{
    switch (quality) {
    case 2160: return 24'000'000;
    case 1440: return 12'000'000;
    case 1080: return 6'000'000;
    case 720: return 3'000'000;
    case 540: return 1'600'000;
    default: return 3'000'000;
    }
}

double mainTier(int shortSide)
{
    if (shortSide <= 720)
        return 6'000'000;
    if (shortSide <= 1080)
        return 12'000'000;
    if (shortSide <= 1440)
        return 20'000'000;
    return 40'000'000;
}

} // namespace

std::vector<int> availableQualities(const MediaInfo& info)
{
    return availableQualities(info.shortSide());
}

std::vector<int> availableQualities(int shortSide)
{
    std::vector<int> result;
    // The comparison is strict: a 1080 source gets 720 and 540, not 1080 again.
    for (int q : ladder)
        if (q < shortSide)
            result.push_back(q);
    return result;
}

double mainBitrate(const MediaInfo& info)
{
    double tier = mainTier(info.shortSide());
    if (comparable(info) && info.bitrate > 0) {
        // A 1080 source at 5 Mbit/s gets 6.5 Mbit/s instead of its 12 Mbit/s tier.
        double c = 1.3 * info.bitrate;
        if (c < tier)
            return c;
    }
    return tier;
}

double renditionBitrate(int quality, const MediaInfo& info)
{
    double b = tableRate(quality);
    if (info.fps > 35)
        b *= 1.4;
    if (comparable(info) && info.bitrate > 0) {
        double ratio = double(quality) / double(info.shortSide());
        // The cap shrinks with the side ratio to the power 1.2 but not below 400 kbit/s: a 1080
        // source at 4 Mbit/s caps 720 at about 2.46 Mbit/s, under the table's 3.
        double cap = std::max(info.bitrate * std::pow(ratio, 1.2), 400'000.0);
        if (cap < b)
            return cap;
    }
    return b;
}

} // namespace zelvo
