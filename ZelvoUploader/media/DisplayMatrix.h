// The display matrix of a video stream: how the stored picture is turned
// before it is shown (phones store portrait clips sideways with a matrix).
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace zelvo {

struct DisplayTransform {
    // Maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty), as a QuickTime matrix.
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    bool isIdentity() const;
    // Clockwise quarter turns (0–3) that make the picture upright.
    int clockwiseQuarterTurns() const;
};

// Identity when the stream carries no matrix.
DisplayTransform displayTransform(const AVStream* stream);

struct DisplaySize {
    double width = 0;
    double height = 0;
};
// The bounding box of the stored picture's rectangle after the transform.
DisplaySize displaySize(double width, double height, const DisplayTransform& transform);

// The pixel aspect of a stream's pictures (1:1 when unknown): the stream's
// own, else the codec's. `frame` may be null.
AVRational pixelAspect(AVFormatContext* format, AVStream* stream, AVFrame* frame = nullptr);

// How large a picture of width × height with that pixel aspect is shown: its
// width stretched by the aspect, then turned by the display matrix.
// Anamorphic 1440×1080 at 4:3 is shown as 1920×1080.
DisplaySize shownSize(int width, int height, AVRational pixelAspect, const DisplayTransform& transform);

} // namespace zelvo
