/*
 * Runs ffmpeg and ffprobe on a file and turns what they print into values a test can compare:
 * JSON, key frame times, pixels, samples and packet hashes. The tool runs go through checked(), so
 * a failing tool ends in an exception and not in an empty result. The measuring functions for
 * pictures and sound start no process; they work on buffers such as rgbFrame() and monoSamples()
 * return. indexBeforeData() needs no tool either and walks the file's boxes itself.
 */
#include "MediaCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/RunProgram.h"

namespace zelvo::test {

namespace {

// Throws with the program's name and error text unless it ended with status 0, so callers can
// parse the output without looking for failure.
std::string checked(const std::vector<std::string>& argv)
{
    ProgramResult r = runProgram(argv);
    if (r.status != 0)
        throw std::runtime_error(argv[0] + " failed: " + r.err);
    return r.out;
}

// Default stream formatting keeps six significant digits and drops trailing zeros: 0.8 becomes
// "0.8", where std::to_string would give "0.800000".
std::string number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

} // namespace

nlohmann::json ffprobe(const std::filesystem::path& file, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv{"ffprobe", "-v", "error", "-print_format", "json", "-show_streams", "-show_format"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(file.string());
    return nlohmann::json::parse(checked(argv));
}

std::vector<nlohmann::json> streamsOf(const nlohmann::json& probe, const std::string& type)
{
    std::vector<nlohmann::json> result;
    // at() throws when the probe has no "streams"; a stream without a codec_type counts as "" and
    // matches no named type.
    for (const auto& s : probe.at("streams"))
        if (s.value("codec_type", "") == type)
            result.push_back(s);
    return result;
}

std::vector<double> keyFrameTimes(const std::filesystem::path& file)
{
    // One line per packet, such as "0.480000,K__": the time, then the flags, where K marks a key
    // frame. Packets are read without being decoded.
    std::string out = checked({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "packet=pts_time,flags", "-of", "csv=p=0", file.string()});
    std::vector<double> times;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        auto comma = line.find(',');
        if (comma != std::string::npos && line.find('K', comma) != std::string::npos)
            times.push_back(std::stod(line.substr(0, comma)));
    }
    // Packets arrive in decoding order, which differs from the order of showing once there are
    // B-frames.
    std::sort(times.begin(), times.end());
    return times;
}

double largestKeyFrameGap(const std::filesystem::path& file)
{
    std::string out = checked({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "packet=pts_time,flags", "-of", "csv=p=0", file.string()});
    std::vector<std::pair<double, bool>> frames;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        auto comma = line.find(',');
        if (comma != std::string::npos)
            frames.emplace_back(std::stod(line.substr(0, comma)), line.find('K', comma) != std::string::npos);
    }
    std::sort(frames.begin(), frames.end());
    // Without frames, or when the first one shown is no key frame, no finite gap is true; infinity
    // fails every upper limit a test may set.
    if (frames.empty() || !frames.front().second)
        return INFINITY;
    double largest = 0, lastKey = frames.front().first;
    for (const auto& [time, key] : frames) {
        // Measured before lastKey moves on, so a key frame closes its own gap. Key frames at 0 and
        // 1.0 with a last frame at 1.8 give 1.0 and 0.8, and 1.0 is returned.
        largest = std::max(largest, time - lastKey);
        if (key)
            lastKey = time;
    }
    return largest;
}

std::vector<std::uint8_t> rgbFrame(const std::filesystem::path& file, double seconds, int width, int height,
                                   const std::string& filter)
{
    // With "hflip,vflip" at 320 × 180 this becomes "hflip,vflip,scale=320:180,format=rgb24".
    std::string chain = (filter.empty() ? "" : filter + ",") + "scale=" + std::to_string(width) + ":" +
                        std::to_string(height) + ",format=rgb24";
    // Decoded from the start and dropped up to the time: exact in every
    // container, also where seeking the input would miss (MPEG-TS).
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-nostdin", "-i", file.string()};
    if (seconds > 0) // a still picture has no time to seek to
        argv.insert(argv.end(), {"-ss", number(seconds)});
    argv.insert(argv.end(), {"-frames:v", "1", "-vf", chain, "-f", "rawvideo", "-"});
    std::string out = checked(argv);
    // Raw rgb24 has neither header nor row padding: 320 × 180 gives 172800 bytes.
    return {out.begin(), out.end()};
}

double meanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    // Two empty pictures are refused too: their mean would be 0 / 0.
    if (a.size() != b.size() || a.empty())
        throw std::invalid_argument("pictures differ in size");
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

double lineAlternation(const std::vector<std::uint8_t>& rgb, int width, int height)
{
    size_t stride = size_t(width) * 3;
    // The outermost lines lack a neighbour, so it takes three lines to measure anything.
    if (height < 3 || rgb.size() < stride * size_t(height))
        return 0;
    double sum = 0;
    for (int y = 1; y + 1 < height; ++y)
        for (size_t x = 0; x < stride; ++x) {
            int above = rgb[(y - 1) * stride + x], here = rgb[y * stride + x], below = rgb[(y + 1) * stride + x];
            // Lines of 0, 200, 0 add 400; an even ramp of 10, 20, 30 adds 0, so smooth shading
            // does not count. The doubling stays in the result.
            sum += std::abs(2 * here - above - below);
        }
    return sum / (double(stride) * (height - 2));
}

std::vector<double> meanColour(const std::vector<std::uint8_t>& rgb)
{
    std::vector<double> mean(3, 0.0);
    for (size_t i = 0; i < rgb.size(); ++i)
        mean[i % 3] += rgb[i];
    for (double& m : mean)
        m /= double(rgb.size() / 3);
    return mean;
}

std::vector<float> monoSamples(const std::filesystem::path& file)
{
    // Takes the first audio track only, as headerless little-endian floats that can be copied
    // straight into memory of the same byte order.
    std::string out = checked({"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-map", "0:a:0", "-ac", "1",
                               "-ar", "48000", "-f", "f32le", "-"});
    std::vector<float> samples(out.size() / sizeof(float));
    std::memcpy(samples.data(), out.data(), samples.size() * sizeof(float));
    return samples;
}

double toneLevel(const std::vector<float>& samples, double frequency, double rate)
{
    // The recurrence resonates at the wanted frequency, and its last two states are enough to give
    // the power there.
    double k = 2 * std::cos(2 * M_PI * frequency / rate);
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    // Rounding can push a tiny power below zero, which sqrt would turn into NaN. Dividing by the
    // count makes the level independent of length: a sine of amplitude 1 over whole periods gives
    // about 0.5.
    return samples.empty() ? 0 : std::sqrt(std::max(0.0, power)) / double(samples.size());
}

bool indexBeforeData(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    for (;;) {
        unsigned char header[8];
        if (!in.read(reinterpret_cast<char*>(header), 8))
            return false;
        // The size is big-endian and includes these 8 header bytes: 00 00 00 20 means 32, so 24
        // more are skipped.
        std::uint64_t size = (std::uint64_t(header[0]) << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        std::string type(reinterpret_cast<char*>(header + 4), 4);
        if (type == "moov")
            return true;
        if (type == "mdat")
            return false;
        // Size 1 announces a 64-bit size after the type, which makes the header 16 bytes long.
        if (size == 1) {
            unsigned char large[8];
            if (!in.read(reinterpret_cast<char*>(large), 8))
                return false;
            size = 0;
            for (unsigned char b : large)
                size = (size << 8) | b;
            in.seekg(std::streamoff(size - 16), std::ios::cur);
        } else if (size >= 8) {
            in.seekg(std::streamoff(size - 8), std::ios::cur);
        } else {
            // Size 0 means the box runs to the end of the file, and 2 to 7 are smaller than a
            // header; neither leads to a next box.
            return false;
        }
    }
}

std::vector<std::string> packetHashes(const std::filesystem::path& file)
{
    std::string out = checked(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-map", "0", "-c", "copy", "-f", "framemd5", "-"});
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // stream, dts, pts, duration, size, hash: keep stream, size and hash.
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ','))
            fields.push_back(cell.substr(cell.find_first_not_of(' ')));
        // Times are left out so that the same packets compare equal in containers with different
        // clocks.
        if (fields.size() >= 6)
            lines.push_back(fields[0] + " " + fields[4] + " " + fields[5]);
    }
    return lines;
}

std::filesystem::path cutOffCopy(const std::filesystem::path& movie, const std::filesystem::path& to, double fraction)
{
    auto whole = to;
    whole += ".whole.mp4";
    // The index has to move to the front first, or the cut would take it away. The complete copy
    // stays beside the result: "cut.mp4" leaves "cut.mp4.whole.mp4".
    checked({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", movie.string(), "-map", "0", "-c", "copy", "-movflags",
             "+faststart", whole.string()});
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(to, std::ios::binary) << bytes.substr(0, size_t(double(bytes.size()) * fraction));
    return to;
}

} // namespace zelvo::test
