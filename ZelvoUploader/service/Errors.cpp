#include "Errors.h"

#include <filesystem>

namespace zelvo {

DecodeError::DecodeError(const std::string& detail)
    : std::runtime_error("服务器返回的数据读不懂"), detail_(detail) {}

std::string describe(const std::exception& error)
{
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return "读写文件失败";
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "内存不够了";
    return error.what();
}

} // namespace zelvo
