// The line that says a part is being sent again: which attempt, why, and
// how long the wait is. Shown on the progress line and in plain logs.
#pragma once

#include <string>

#include "service/RetryNotice.h"

namespace zelvo::cli {

// "第 3 块第 1 次没成功（服务器返回 503），1.5 秒后第 2 次尝试（最多 6 次）"
std::string retryText(const RetryNotice& notice);
// The short forms that fit after the percentage on a redrawn line: while
// waiting, "1.5 秒后第 2/6 次尝试（服务器返回 503）"; once the part is being
// sent again, "第 2/6 次尝试（上次：服务器返回 503）".
std::string retryBrief(const RetryNotice& notice, bool waiting);

} // namespace zelvo::cli
