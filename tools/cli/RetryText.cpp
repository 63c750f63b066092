#include "RetryText.h"

#include <cstdio>

#include "ErrorText.h"
#include "Utf8Text.h"
#include "common/Messages.h"

namespace zelvo::cli {

namespace {

// The failure as the site or the network put it, with the status when the
// site's own text does not name it.
std::string reasonOf(const RetryNotice& notice)
{
    std::string reason = printable(notice.reason);
    try {
        if (notice.failure)
            std::rethrow_exception(notice.failure);
    } catch (const std::exception& e) {
        reason = userMessage(e);
    } catch (...) {
    }
    const std::string status = std::to_string(notice.status);
    if (notice.status > 0 && reason.find(status) == std::string::npos)
        reason = fill(_("%1，HTTP %2"), {reason, status});
    return reason;
}

std::string seconds(const RetryNotice& notice)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", notice.wait.count());
    return text;
}

// "第 3 块" for a part, "完成上传请求" for the other requests of an upload.
std::string requestOf(const RetryNotice& notice)
{
    if (notice.part > 0)
        return fill(_("第 %1 块"), {std::to_string(notice.part)});
    return notice.request;
}

} // namespace

std::string retryText(const RetryNotice& notice)
{
    const std::string reason = reasonOf(notice), wait = seconds(notice);
    return fill(_("%1第 %2 次没成功（%3），%4 秒后第 %5 次尝试（最多 %6 次）"),
                {requestOf(notice), std::to_string(notice.attempt), reason, wait, std::to_string(notice.attempt + 1),
                 std::to_string(notice.attempts)});
}

std::string retryBrief(const RetryNotice& notice, bool waiting)
{
    const std::string attempt = std::to_string(notice.attempt + 1) + "/" + std::to_string(notice.attempts);
    if (waiting)
        return fill(_("%1 秒后第 %2 次尝试（%3）"), {seconds(notice), attempt, reasonOf(notice)});
    return fill(_("第 %1 次尝试（上次：%2）"), {attempt, reasonOf(notice)});
}

} // namespace zelvo::cli
