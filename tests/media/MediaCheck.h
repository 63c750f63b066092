// Looks at produced movie and picture files from outside, with the ffmpeg
// and ffprobe command-line tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelvo::test {

// ffprobe's JSON for the file's streams and format, plus `extra` arguments.
nlohmann::json ffprobe(const std::filesystem::path& file, const std::vector<std::string>& extra = {});
// The streams of one type ("video", "audio").
std::vector<nlohmann::json> streamsOf(const nlohmann::json& probe, const std::string& type);

// Presentation times of the video key frames, in seconds.
std::vector<double> keyFrameTimes(const std::filesystem::path& file);

// The longest stretch of the video without a key frame, in seconds: between
// key frames, and from the last one to the last frame.
double largestKeyFrameGap(const std::filesystem::path& file);

// One frame as packed RGB, as the ffmpeg tool shows it (turned upright),
// scaled to width × height; `filter` is applied before the scaling.
std::vector<std::uint8_t> rgbFrame(const std::filesystem::path& file, double seconds, int width, int height,
                                   const std::string& filter = "");
// The mean of |a − b| over all bytes.
double meanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);
// How strongly each line of a packed RGB picture differs from the mean of its
// neighbours above and below: fields woven together comb, and this rises.
double lineAlternation(const std::vector<std::uint8_t>& rgb, int width, int height);
// Mean R, G, B of a packed RGB picture.
std::vector<double> meanColour(const std::vector<std::uint8_t>& rgb);

// The file's audio, mixed down to one channel at 48 kHz.
std::vector<float> monoSamples(const std::filesystem::path& file);
// Strength of one pure tone in the samples (Goertzel), 0 for silence.
double toneLevel(const std::vector<float>& samples, double frequency, double rate = 48000);

// True when the index ('moov') comes before the media data ('mdat').
bool indexBeforeData(const std::filesystem::path& file);

// One line per packet of the file's streams: stream index, size and MD5.
std::vector<std::string> packetHashes(const std::filesystem::path& file);

// A copy of `movie` with its index at the front, cut off after `fraction` of
// its bytes: the index still promises media that is not there.
std::filesystem::path cutOffCopy(const std::filesystem::path& movie, const std::filesystem::path& to, double fraction);

} // namespace zelvo::test
