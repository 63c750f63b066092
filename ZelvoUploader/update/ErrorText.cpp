/*
 * Turns a caught exception into text for the user: errorText rethrows it to learn its type, and
 * system errors, file system ones included, go through describe for a localized sentence.
 */
#include "ErrorText.h"
#include "common/Messages.h"

#include <cerrno>

namespace zelvo {

std::string describe(const std::error_code& code)
{
    // Only in these two categories are the values errno numbers; elsewhere the same number can
    // mean something else.
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        switch (code.value()) {
        case EACCES:
        case EPERM: return _("没有权限");
        case ENOSPC:
        case EDQUOT: return _("磁盘空间不够了");
        case EROFS: return _("磁盘是只读的");
        case ENOENT: return _("找不到文件");
        default: break;
        }
    }
    return code.message();
}

std::string errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return describe(e.code());
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return _("未知错误");
    }
}

} // namespace zelvo
