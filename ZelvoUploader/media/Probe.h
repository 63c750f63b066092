// Measures a movie file: duration, displayed size, frame rate, codec, bit
// rate and whether it may be rewrapped into MP4 untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

#include "media/MediaInfo.h"

struct AVCodecParameters;

namespace zelvo {

// The displayed size is the stored one with its pixel aspect applied (an
// anamorphic 1440×1080 at 4:3 is 1920×1080), then turned by the display
// matrix. Without a moving picture an AppError says what the file is:
// "这个文件只有声音，没有画面" (sound, with or without a cover),
// "这个文件只是一张图片，不是视频" (an image file, a cover alone, a film of
// one frame), "这个文件里没有画面，也没有声音" (neither). "读不到视频时长"
// without a finite positive duration;
// MediaError, naming the cause, when FFmpeg cannot read the file;
// CancelledError when stopped.
MediaInfo probe(const std::filesystem::path& file, std::stop_token stop = {});

// The four bytes of a code, most significant first, as ASCII; "?" when a
// byte is not ASCII.
std::string fourCC(std::uint32_t code);

// The codec's four-character code: the container's tag, or where the
// container carries none (MKV, MPEG-TS) the usual MP4 tag of the codec ("avc1",
// "hvc1", ProRes by profile); "?" when there is none.
std::string codecFourCC(const AVCodecParameters* codec);

} // namespace zelvo
