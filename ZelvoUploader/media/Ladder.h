// Which renditions a source is offered in, and the video bit rates of the
// main file and of each rendition. Pure functions of the probe result.
#pragma once

#include <vector>

#include "media/MediaInfo.h"

namespace zelvo {

// Every ladder step (2160, 1440, 1080, 720, 540) strictly below the source's
// short side, largest first.
std::vector<int> availableQualities(const MediaInfo& info);
std::vector<int> availableQualities(int shortSide);

// Bits per second for the main file re-encoded at the source's size.
double mainBitrate(const MediaInfo& info);

// Bits per second for the rendition with the given short side.
double renditionBitrate(int quality, const MediaInfo& info);

} // namespace zelvo
