#include "ErrorText.h"

#include <filesystem>
#include <new>

#include "ExitCodes.h"
#include "Utf8Text.h"
#include "common/Messages.h"
#include "media/MediaError.h"
#include "service/Errors.h"

namespace zelvo::cli {

namespace {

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
        // The common transport failures have sentences of their own; on a
        // Chinese desktop libcurl's own English stays behind its number.
        if (chineseDesktop() && !hasNonAscii(transport->what()))
            return fill(_("网络出错了（错误 %1）"), {std::to_string(transport->curlCode())});
        return printable(transport->what());
    }
    // Media errors already name FFmpeg's cause in Chinese.
    if (dynamic_cast<const MediaError*>(&error) || dynamic_cast<const AppError*>(&error) ||
        dynamic_cast<const APIError*>(&error) || dynamic_cast<const DecodeError*>(&error) ||
        dynamic_cast<const RequestError*>(&error) || dynamic_cast<const CancelledError*>(&error) ||
        dynamic_cast<const UsageError*>(&error) || dynamic_cast<const std::filesystem::filesystem_error*>(&error) ||
        dynamic_cast<const std::bad_alloc*>(&error))
        return printable(describe(error));
    // A JSON library, standard library or other internal failure: its text
    // means nothing to the user.
    return _("程序出了意外的错误");
}

std::string userMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return userMessage(e);
    } catch (...) {
        return _("程序出了意外的错误");
    }
}

} // namespace zelvo::cli
