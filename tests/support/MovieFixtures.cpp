/*
 * Turns a MovieSpec into a movie file by building an ffmpeg command line and running it. The spec
 * is first spelled out as a file name, which serves as the cache key: if that file exists in the
 * fixture folder, it is returned without running ffmpeg. Otherwise the command is put together
 * from generated inputs, stream maps and encoder options, and the result is renamed into place. A
 * rotated movie takes a second ffmpeg pass.
 */
#include "support/MovieFixtures.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/RunProgram.h"

namespace zelvo::test {

namespace {

std::string number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// A default spec gives "h264_320x180_25fps_2s_a1_r0.mov". Whatever changes the movie has to show
// in this name, or two different specs would share one cached file; a new MovieSpec field
// therefore needs its part here.
std::string keyOf(const MovieSpec& m)
{
    std::ostringstream k;
    k << (m.codec.empty() ? "novideo" : m.codec) << '_' << m.width << 'x' << m.height << '_' << m.fps << "fps_"
      << m.duration << "s_a" << m.audioTracks << (m.pcmAudio ? "pcm" : "") << "_r" << m.rotation;
    if (!m.hdr.empty())
        k << '_' << m.hdr;
    if (!m.videoBitrate.empty())
        k << "_b" << m.videoBitrate;
    if (m.timecode)
        k << "_tc";
    // The slash would be read as a folder separator, so "4/3" is written as "_sar4-3".
    if (!m.pixelAspect.empty())
        k << "_sar" << m.pixelAspect.substr(0, m.pixelAspect.find('/')) << '-'
          << m.pixelAspect.substr(m.pixelAspect.find('/') + 1);
    if (m.interlaced)
        k << "_tff";
    if (m.variableRate)
        k << "_vfr";
    if (!m.pixelFormat.empty())
        k << '_' << m.pixelFormat;
    if (m.singlePicture)
        k << "_still";
    if (m.keyFrameInterval)
        k << "_g" << m.keyFrameInterval;
    if (m.coverPicture)
        k << "_cover";
    // Characters that may not suit a file name become dashes: "color=c=red" adds "color-c-red".
    if (m.pattern != "testsrc2") {
        for (char c : m.pattern)
            k << (std::isalnum(static_cast<unsigned char>(c)) ? c : '-');
    }
    k << '.' << m.container;
    return k.str();
}

// Converts SDR test colours into a 10-bit BT.2020 HDR picture, tagged, with
// SDR white at 203 nits as HDR cameras place it.
std::string hdrFilter(const std::string& transfer)
{
    return "format=gbrp,zscale=tin=bt709:pin=bt709:min=bt709:rin=full:t=" + transfer +
           ":p=bt2020:m=bt2020nc:r=tv:npl=203,format=yuv420p10le";
}

std::string join(const std::vector<std::string>& parts)
{
    std::string all;
    for (const auto& p : parts)
        all += (all.empty() ? "" : ",") + p;
    return all;
}

// Filters run in the order they are pushed, and they must share a single -vf option, because a
// repeated one would replace the earlier.
std::vector<std::string> videoArgs(const MovieSpec& m)
{
    std::vector<std::string> a, filters;
    std::string transfer = m.hdr == "pq" ? "smpte2084" : m.hdr == "hlg" ? "arib-std-b67" : "";
    if (!transfer.empty())
        filters.push_back(hdrFilter(transfer));
    // Pairs of pictures taken a field apart, woven into one frame each.
    if (m.interlaced)
        filters.push_back("tinterlace=mode=interleave_top,setfield=tff");
    // Like a phone that slows down in the dark: the average rate then says
    // nothing about the spacing.
    if (m.variableRate)
        filters.push_back("select='lt(t\\,1)+not(mod(n\\,4))'");
    if (!m.pixelAspect.empty())
        filters.push_back("setsar=" + m.pixelAspect);
    if (!filters.empty())
        a.insert(a.end(), {"-vf", join(filters)});
    // Passthrough keeps the timestamps the select filter leaves, so ffmpeg doesn't repeat or drop
    // pictures to even out the rate. At 25 fps for 2 seconds, pictures 0 to 24 stay, then 28, 32
    // and so on to 48: 31 in all.
    if (m.variableRate)
        a.insert(a.end(), {"-fps_mode", "passthrough"});
    if (m.interlaced)
        a.insert(a.end(), {"-flags", "+ilme+ildct", "-top", "1"});
    // With -update the image writer accepts a plain file name instead of a numbered pattern.
    if (m.singlePicture)
        a.insert(a.end(), {"-frames:v", "1", "-update", "1"});
    if (m.codec == "h264") {
        std::string format = m.pixelFormat.empty() ? "yuv420p" : m.pixelFormat;
        a.insert(a.end(), {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", format});
    } else if (m.codec == "mjpeg" || m.codec == "png") {
        a.insert(a.end(), {"-c:v", m.codec});
    } else if (m.codec == "hevc") {
        std::string params = "log-level=error";
        // The HDR colours are given twice: here for x265 to write into the video stream, and below
        // as ffmpeg's own options.
        if (!transfer.empty())
            params += ":colorprim=bt2020:transfer=" + transfer + ":colormatrix=bt2020nc";
        a.insert(a.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", params});
        if (m.container != "mkv")
            a.insert(a.end(), {"-tag:v", "hvc1"});
        // The HDR filter has already chosen a 10-bit format, so -pix_fmt is set only for SDR;
        // yuv420p here would bring the picture back to 8 bits.
        if (!transfer.empty())
            a.insert(a.end(), {"-color_primaries", "bt2020", "-color_trc", transfer, "-colorspace", "bt2020nc"});
        else
            a.insert(a.end(), {"-pix_fmt", "yuv420p"});
    } else if (m.codec == "prores") {
        a.insert(a.end(), {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le"});
    } else if (m.codec == "mpeg2") {
        a.insert(a.end(), {"-c:v", "mpeg2video"});
    } else {
        throw std::invalid_argument("unknown fixture codec " + m.codec);
    }
    if (!m.videoBitrate.empty())
        a.insert(a.end(), {"-b:v", m.videoBitrate});
    if (m.keyFrameInterval)
        a.insert(a.end(), {"-g", std::to_string(m.keyFrameInterval)});
    return a;
}

void run(const std::vector<std::string>& argv)
{
    ProgramResult r = runProgram(argv);
    if (r.status != 0)
        throw std::runtime_error("ffmpeg failed making a fixture: " + r.err);
}

std::vector<std::string> encodeCommand(const MovieSpec& m, const std::filesystem::path& out)
{
    std::vector<std::string> a{"ffmpeg", "-v", "error", "-nostdin", "-y"};
    std::string length = number(m.duration);
    bool video = !m.codec.empty();
    if (video) {
        // Interlaced: twice the rate, one picture per field.
        double rate = m.interlaced ? 2 * m.fps : m.fps;
        // Options follow "=" after a bare source name and ":" after one that already has options:
        // "testsrc2=size=320x180" but "color=c=red:size=320x180".
        std::string source = m.pattern + (m.pattern.find('=') == std::string::npos ? "=" : ":") +
                             "size=" + std::to_string(m.width) + "x" + std::to_string(m.height) +
                             ":rate=" + number(rate) + ":duration=" + length;
        a.insert(a.end(), {"-f", "lavfi", "-i", source});
    }
    // Tracks sound at 440, 660, 880 Hz and so on, so a test can tell them apart.
    for (int t = 0; t < m.audioTracks; ++t) {
        std::string sine = "sine=frequency=" + std::to_string(440 + 220 * t) + ":sample_rate=48000:duration=" + length;
        a.insert(a.end(), {"-f", "lavfi", "-i", sine});
    }
    if (m.coverPicture)
        a.insert(a.end(), {"-f", "lavfi", "-i", "testsrc2=size=160x160:duration=0.04"});
    // Counts through the inputs in the order they were added above: video, audio tracks, cover.
    // Both sequences must stay in step, or a map would point at the wrong input.
    int input = 0;
    if (video)
        a.insert(a.end(), {"-map", std::to_string(input++) + ":v"});
    for (int t = 0; t < m.audioTracks; ++t)
        a.insert(a.end(), {"-map", std::to_string(input++) + ":a"});
    if (m.coverPicture)
        a.insert(a.end(), {"-map", std::to_string(input++) + ":v", "-c:v", "png", "-frames:v", "1", "-disposition:v",
                           "attached_pic"});
    if (video) {
        auto v = videoArgs(m);
        a.insert(a.end(), v.begin(), v.end());
    }
    if (m.audioTracks > 0) {
        if (m.pcmAudio)
            a.insert(a.end(), {"-c:a", "pcm_s16le"});
        else
            a.insert(a.end(), {"-c:a", "aac", "-b:a", "128k"});
        a.insert(a.end(), {"-ac", "2"});
    }
    if (m.timecode)
        a.insert(a.end(), {"-timecode", "01:00:00:00"});
    // ffmpeg applies output options to the next output file named, so the path has to come last.
    a.push_back(out.string());
    return a;
}

} // namespace

std::filesystem::path fixtureFolder()
{
    return ZELVO_FIXTURE_DIR;
}

// Existence is the only cache test. After a change to the ffmpeg arguments, old files are still
// returned until they are deleted or their key changes.
std::filesystem::path makeMovie(const MovieSpec& fixture)
{
    std::filesystem::path folder = fixtureFolder();
    std::filesystem::create_directories(folder);
    std::filesystem::path target = folder / keyOf(fixture);
    if (std::filesystem::exists(target))
        return target;

    // Made under a private name and renamed, so parallel tests never see half a file.
    std::string unique = "." + std::to_string(getpid()) + "." + fixture.container;
    // The container's extension is repeated at the end, as in "x.mov.1234.mov", because ffmpeg
    // picks the output format from it.
    std::filesystem::path part = target;
    part += unique;
    std::filesystem::path plain = target;
    plain += ".plain" + unique;
    run(encodeCommand(fixture, fixture.rotation ? plain : part));
    if (fixture.rotation) {
        // The rotate tag becomes a display matrix only when stream-copying.
        run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", plain.string(), "-map", "0", "-c", "copy",
             "-metadata:s:v:0", "rotate=" + std::to_string(fixture.rotation), part.string()});
        std::filesystem::remove(plain);
    }
    // Both names are in one folder, so the rename replaces the target in one step. If ffmpeg
    // failed, run() has thrown before this and no target appears.
    std::filesystem::rename(part, target);
    return target;
}

} // namespace zelvo::test
