/*
 * Derives even picture dimensions from a displayed size and an optional short-side limit.
 */
#include "media/OutputSize.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

FrameSize outputSize(FrameSize displayed, std::optional<int> shortSide)
{
    double scale = 1;
    int smaller = std::min(displayed.width, displayed.height);
    if (shortSide && smaller > 0)
        scale = std::min(1.0, double(*shortSide) / double(smaller));
    // 1920x1080 limited to 480: 853.3 wide halves to 426.7, rounds to 427, gives 854.
    auto even = [scale](int side) { return std::max(2, 2 * int(std::round(side * scale * 0.5))); };
    return {even(displayed.width), even(displayed.height)};
}

} // namespace zelvo
