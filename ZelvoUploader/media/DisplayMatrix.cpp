#include "media/DisplayMatrix.h"

#include <cmath>

extern "C" {
#include <libavutil/display.h>
}

namespace zelvo {

namespace {

// The side data moves to codecpar->coded_side_data in later FFmpeg versions;
// this is the one place that reads it.
const int32_t* streamMatrix(const AVStream* stream)
{
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t))
        return nullptr;
    return reinterpret_cast<const int32_t*>(data);
}

double fixed16(int32_t v)
{
    return v / 65536.0;
}

} // namespace

bool DisplayTransform::isIdentity() const
{
    return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0;
}

int DisplayTransform::clockwiseQuarterTurns() const
{
    // atan2 of the transformed x axis, in the display's y-down frame: a
    // positive angle turns clockwise.
    double degrees = std::atan2(b, a) * 180.0 / M_PI;
    long turns = std::lround(degrees / 90.0);
    return int(((turns % 4) + 4) % 4);
}

DisplayTransform displayTransform(const AVStream* stream)
{
    const int32_t* m = streamMatrix(stream);
    DisplayTransform t;
    if (!m)
        return t;
    t.a = fixed16(m[0]);
    t.b = fixed16(m[1]);
    t.c = fixed16(m[3]);
    t.d = fixed16(m[4]);
    t.tx = fixed16(m[6]);
    t.ty = fixed16(m[7]);
    return t;
}

DisplaySize displaySize(double width, double height, const DisplayTransform& t)
{
    return {std::abs(t.a) * width + std::abs(t.c) * height, std::abs(t.b) * width + std::abs(t.d) * height};
}

AVRational pixelAspect(AVFormatContext* format, AVStream* stream, AVFrame* frame)
{
    AVRational sar = av_guess_sample_aspect_ratio(format, stream, frame);
    return sar.num > 0 && sar.den > 0 ? sar : AVRational{1, 1};
}

DisplaySize shownSize(int width, int height, AVRational aspect, const DisplayTransform& transform)
{
    return displaySize(width * av_q2d(aspect), height, transform);
}

} // namespace zelvo
