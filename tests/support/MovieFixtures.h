// Small movie files made with the ffmpeg command-line tool at test time and
// cached in the build folder, so every test run and every test shares them.
#pragma once

#include <filesystem>
#include <string>

namespace zelvo::test {

struct MovieSpec {
    int width = 320;
    int height = 180;
    double fps = 25;
    double duration = 2;              // seconds
    std::string codec = "h264";       // "h264", "hevc", "prores", "mpeg2", or "" for no video
    std::string container = "mov";    // file extension: mov, mp4, mkv, …
    int audioTracks = 1;              // 0, 1, 2 …; each a sine of its own pitch
    bool pcmAudio = false;            // 16-bit PCM instead of AAC
    int rotation = 0;                 // the stored "rotate" tag: 90, 180 or 270
    std::string hdr{};                // "", "pq" or "hlg" (10-bit BT.2020; HEVC)
    std::string videoBitrate{};       // e.g. "2M"; empty: the encoder's default
    std::string pattern = "testsrc2"; // a lavfi video source, e.g. "color=c=red"
    bool timecode = false;            // adds a timecode (data) track; MOV only
    std::string pixelAspect{};        // stored pixel aspect, e.g. "4/3" (anamorphic); empty: square
    bool interlaced = false;          // fields woven into frames, top field first
    bool variableRate = false;        // the whole rate for the first second, a quarter of it after
    std::string pixelFormat{};        // H.264 only, e.g. "yuv422p10le"; empty: yuv420p
    bool singlePicture = false;       // one picture only (with codec "mjpeg" or "png": an image file)
    bool coverPicture = false;        // a cover picture (attached, as music files carry one); with codec ""
    int keyFrameInterval = 0;         // frames from one key frame to the next; 0: the encoder's default
};

// The file for `fixture`, made once and then reused.
std::filesystem::path makeMovie(const MovieSpec& fixture);

// Where fixtures are cached.
std::filesystem::path fixtureFolder();

} // namespace zelvo::test
