/*
 * Turns build texts into 64-bit numbers, for the running program and for a bundle on disk, with 0
 * standing for anything unusable.
 */
#include "BuildNumber.h"

#include <charconv>

#include "BundleLayout.h"

#ifndef ZELVO_BUILD_NUMBER
#define ZELVO_BUILD_NUMBER 0
#endif
#define ZELVO_STRINGIFY2(x) #x
// Two steps are needed: the outer macro expands ZELVO_BUILD_NUMBER to its value before the inner
// one quotes it.
#define ZELVO_STRINGIFY(x) ZELVO_STRINGIFY2(x)

namespace zelvo {

std::int64_t parseBuild(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return 0;
    for (char c : text)
        if (c < '0' || c > '9')
            return 0;
    // Accumulate as a negative number so that the 64-bit minimum fits too.
    std::int64_t value = 0;
    for (char c : text) {
        int digit = c - '0';
        // Tests before multiplying, as signed overflow is undefined. At -922337203685477580 a
        // digit 8 still fits and gives the minimum; a digit 9 makes the bound ...579 and returns
        // 0.
        if (value < (INT64_MIN + digit) / 10)
            return 0;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == INT64_MIN)
        return 0;
    return -value;
}

std::int64_t compiledBuild()
{
    return parseBuild(ZELVO_STRINGIFY(ZELVO_BUILD_NUMBER));
}

std::int64_t bundleBuild(const std::filesystem::path& bundle)
{
    auto meta = readBundleMetadata(bundle);
    return meta ? parseBuild(meta->build) : 0;
}

} // namespace zelvo
