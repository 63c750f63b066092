// The size of a transcoded picture.
#pragma once

#include <optional>

namespace zelvo {

struct FrameSize {
    int width = 0;
    int height = 0;
};

// Scales the displayed size so its short side becomes `shortSide` (never
// enlarging; none keeps the size), then makes each side even, halves up,
// and at least 2.
FrameSize outputSize(FrameSize displayed, std::optional<int> shortSide);

} // namespace zelvo
