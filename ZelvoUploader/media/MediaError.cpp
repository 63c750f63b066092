/*
 * Turns an AVERROR code into a sentence for the window: the table is searched for the exact code,
 * a general text answers for codes it lacks, and the exception joins action and reason while
 * keeping the code.
 */
#include "media/MediaError.h"

#include <cerrno>

#include "common/Messages.h"

extern "C" {
#include <libavutil/error.h>
}

namespace zelvo {

namespace {

struct Reason {
    int code;
    const char* text;
};

// FFmpeg's own texts are English; the window speaks Chinese.
const Reason reasons[] = {
    {AVERROR_INVALIDDATA, N_("文件损坏，或不是影片")},
    {AVERROR_EOF, N_("文件是空的或不完整")},
    {AVERROR(ENOENT), N_("找不到这个文件")},
    {AVERROR(EACCES), N_("没有读取这个文件的权限")},
    {AVERROR(EPERM), N_("没有读取这个文件的权限")},
    {AVERROR(EISDIR), N_("这是一个文件夹，不是文件")},
    {AVERROR(EIO), N_("读取文件时出错")},
    {AVERROR(ENOMEM), N_("内存不足")},
    {AVERROR(ENOSPC), N_("磁盘空间不足")},
    {AVERROR_DEMUXER_NOT_FOUND, N_("不支持这种文件格式")},
    {AVERROR_DECODER_NOT_FOUND, N_("不支持这种视频编码")},
    {AVERROR_PATCHWELCOME, N_("不支持这个文件用到的功能")},
    {AVERROR(ENOSYS), N_("不支持这个文件用到的功能")},
};

const char* const otherReason = N_("读写影片时出错");

} // namespace

std::string mediaErrorReason(int averror)
{
    for (const Reason& r : reasons)
        if (r.code == averror)
            return _(r.text);
    return _(otherReason);
}

// The action is passed untranslated and goes through _ here. Before translation, 转码失败 with
// AVERROR(ENOSPC) reads 转码失败（磁盘空间不足）.
MediaError::MediaError(const std::string& action, int averror)
    : std::runtime_error(fill(_("%1（%2）"), {_(action.c_str()), mediaErrorReason(averror)})),
      code_(averror)
{
}

} // namespace zelvo
