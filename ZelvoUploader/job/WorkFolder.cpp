#include "WorkFolder.h"

#include <array>
#include <cstdio>
#include <random>

#include "UserFolders.h"

namespace zelvo {

std::string makeUUID()
{
    std::random_device rd;
    std::array<unsigned char, 16> b{};
    for (auto& byte : b)
        byte = static_cast<unsigned char>(rd());
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

WorkFolder::WorkFolder(std::filesystem::path path) : path_(std::move(path))
{
    makePrivateFolder(path_);
}

WorkFolder::~WorkFolder()
{
    if (keep_)
        return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace zelvo
