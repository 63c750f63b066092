#include "common/Errors.h"

#include <cerrno>
#include <filesystem>
#include <new>

namespace zelvo {

namespace {

// Why a file could not be read or written, in the user's words.
std::string causeOf(const std::error_code& ec)
{
    if (ec.category() != std::generic_category() && ec.category() != std::system_category())
        return "错误 " + std::to_string(ec.value());
    switch (ec.value()) {
    case ENOSPC: return "磁盘满了";
    case EDQUOT: return "超出了磁盘配额";
    case EACCES:
    case EPERM: return "没有权限";
    case EROFS: return "磁盘是只读的";
    case ENOENT: return "文件或文件夹不存在";
    case ENOTDIR: return "路径中有一段不是文件夹";
    case EISDIR: return "这是一个文件夹";
    case EEXIST: return "已经有同名的文件";
    case EIO: return "磁盘读写出错";
    case ENAMETOOLONG: return "路径太长";
    case EMFILE:
    case ENFILE: return "打开的文件太多";
    case ELOOP: return "符号链接绕成了圈";
    default: return "错误 " + std::to_string(ec.value());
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
        std::string text = "读写文件失败";
        if (!fe->path1().empty())
            text += "：" + fe->path1().string();
        return text + "（" + causeOf(fe->code()) + "）";
    }
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "内存不够了";
    return error.what();
}

} // namespace zelvo
