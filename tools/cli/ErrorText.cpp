#include "ErrorText.h"

#include <cerrno>
#include <filesystem>
#include <new>

#include "ExitCodes.h"
#include "Utf8Text.h"
#include "media/MediaError.h"
#include "service/Errors.h"

extern "C" {
#include <libavutil/error.h>
}

namespace zelvo::cli {

namespace {

// FFmpeg's reason in the program's own words.
std::string mediaReason(int averror)
{
    switch (averror) {
    case AVERROR(ENOENT):
        return "文件不存在";
    case AVERROR(EACCES):
    case AVERROR(EPERM):
        return "没有权限";
    case AVERROR(ENOSPC):
        return "磁盘满了";
    case AVERROR(ENOMEM):
        return "内存不够了";
    case AVERROR(EIO):
        return "读写出错";
    case AVERROR(EISDIR):
        return "这是文件夹";
    case AVERROR_INVALIDDATA:
    case AVERROR_EOF:
        return "文件损坏，或不是影片";
    case AVERROR_DEMUXER_NOT_FOUND:
        return "不认识这种文件格式";
    case AVERROR_DECODER_NOT_FOUND:
        return "不支持这种编码";
    default:
        return "错误 " + std::to_string(averror);
    }
}

// "打不开影片（No such file or directory）" becomes "打不开影片（文件不存在）".
std::string mediaMessage(const MediaError& error)
{
    std::string text = error.what();
    const std::string library = "（" + ffmpegErrorText(error.code()) + "）";
    if (text.ends_with(library))
        text = text.substr(0, text.size() - library.size()) + "（" + mediaReason(error.code()) + "）";
    return printable(text);
}

bool hasNonAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return true;
    return false;
}

} // namespace

std::string userMessage(const std::exception& error)
{
    if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
        // The common transport failures have Chinese sentences; libcurl's
        // own English for the rest stays behind its number.
        if (!hasNonAscii(transport->what()))
            return "网络出错了（错误 " + std::to_string(transport->curlCode()) + "）";
        return printable(transport->what());
    }
    if (const auto* media = dynamic_cast<const MediaError*>(&error))
        return mediaMessage(*media);
    if (dynamic_cast<const AppError*>(&error) || dynamic_cast<const APIError*>(&error) ||
        dynamic_cast<const DecodeError*>(&error) || dynamic_cast<const RequestError*>(&error) ||
        dynamic_cast<const CancelledError*>(&error) ||
        dynamic_cast<const UsageError*>(&error) ||
        dynamic_cast<const std::filesystem::filesystem_error*>(&error) || dynamic_cast<const std::bad_alloc*>(&error))
        return printable(describe(error));
    // A JSON library, standard library or other internal failure: its text
    // means nothing to the user.
    return "程序出了意外的错误";
}

} // namespace zelvo::cli
