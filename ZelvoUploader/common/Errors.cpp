#include "common/Errors.h"

#include <filesystem>
#include <new>

namespace zelvo {

void throwIfStopped(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancelledError();
}

std::string describe(const std::exception& error)
{
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return "读写文件失败";
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "内存不够了";
    return error.what();
}

} // namespace zelvo
