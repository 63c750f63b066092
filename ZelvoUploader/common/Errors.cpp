/*
 * Turns a fired stop token into CancelledError, and a caught exception into the sentence the user
 * sees. `describe` goes by the dynamic type: file-system errors are worded from their errno value
 * and first path, exhausted memory has a fixed sentence, and everything else shows its own what().
 */
#include "common/Errors.h"
#include "common/Messages.h"

#include <cerrno>
#include <filesystem>
#include <new>

namespace zelvo {

namespace {

// Why a file could not be read or written, in the user's words.
std::string causeOf(const std::error_code& ec)
{
    // The cases below are errno values, so a code from another category must not reach them: its 2
    // need not mean ENOENT.
    if (ec.category() != std::generic_category() && ec.category() != std::system_category())
        return fill(_("错误 %1"), {std::to_string(ec.value())});
    switch (ec.value()) {
    case ENOSPC: return _("磁盘满了");
    case EDQUOT: return _("超出了磁盘配额");
    case EACCES:
    case EPERM: return _("没有权限");
    case EROFS: return _("磁盘是只读的");
    case ENOENT: return _("文件或文件夹不存在");
    case ENOTDIR: return _("路径中有一段不是文件夹");
    case EISDIR: return _("这是一个文件夹");
    case EEXIST: return _("已经有同名的文件");
    case EIO: return _("磁盘读写出错");
    case ENAMETOOLONG: return _("路径太长");
    case EMFILE:
    case ENFILE: return _("打开的文件太多");
    case ELOOP: return _("符号链接绕成了圈");
    default: return fill(_("错误 %1"), {std::to_string(ec.value())});
    }
}

} // namespace

void throwIfStopped(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancelledError();
}

std::string describe(const std::exception& error)
{
    if (const auto* fe = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        // Which file and why: "a full disk" and "no permission" need
        // different fixes.
        if (fe->path1().empty())
            return fill(_("读写文件失败（%1）"), {causeOf(fe->code())});
        return fill(_("读写文件失败：%1（%2）"), {fe->path1().string(), causeOf(fe->code())});
    }
    // The what() of bad_alloc is the library's own wording, not a sentence for the user.
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return _("内存不够了");
    return error.what();
}

} // namespace zelvo
