#include "media/Probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zelvo {

namespace {

// The container stores the tag least significant byte first.
std::uint32_t containerOrder(std::uint32_t tag)
{
    return ((tag & 0xff) << 24) | ((tag & 0xff00) << 8) | ((tag >> 8) & 0xff00) | (tag >> 24);
}

std::string proResTag(int profile)
{
    switch (profile) {
    case FF_PROFILE_PRORES_PROXY: return "apco";
    case FF_PROFILE_PRORES_LT: return "apcs";
    case FF_PROFILE_PRORES_HQ: return "apch";
    case FF_PROFILE_PRORES_4444: return "ap4h";
    case FF_PROFILE_PRORES_XQ: return "ap4x";
    default: return "apcn";
    }
}

} // namespace

std::string fourCC(std::uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned char byte = (code >> shift) & 0xff;
        if (byte >= 0x80)
            return "?";
        text.push_back(char(byte));
    }
    return text;
}

// MOV, MP4 and AVI tags are four printable characters; MPEG-TS puts its
// stream type number there instead, which names no codec as a tag would.
bool isPrintableTag(std::uint32_t tag)
{
    for (int shift = 0; shift < 32; shift += 8) {
        unsigned char byte = (tag >> shift) & 0xff;
        if (byte < 0x20 || byte > 0x7e)
            return false;
    }
    return true;
}

std::string codecFourCC(const AVCodecParameters* codec)
{
    if (isPrintableTag(codec->codec_tag))
        return fourCC(containerOrder(codec->codec_tag));
    switch (codec->codec_id) {
    case AV_CODEC_ID_H264: return "avc1";
    case AV_CODEC_ID_HEVC: return "hvc1";
    case AV_CODEC_ID_PRORES: return proResTag(codec->profile);
    case AV_CODEC_ID_AAC: return "mp4a";
    default: break;
    }
    const AVCodecTag* const tables[] = {avformat_get_mov_video_tags(), avformat_get_mov_audio_tags(), nullptr};
    unsigned tag = av_codec_get_tag(tables, codec->codec_id);
    return tag ? fourCC(containerOrder(tag)) : "?";
}

} // namespace zelvo
