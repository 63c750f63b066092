#include "RememberedList.h"

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "job/UserFolders.h"

namespace zelvo {

namespace fs = std::filesystem;
using Json = nlohmann::json;

void rememberList(const fs::path& file, const RememberedList& list) noexcept
{
    try {
        Json films = Json::array();
        for (const fs::path& f : list.films)
            films.push_back(f.string());
        const std::string text =
            Json{{"site", list.site},     {"account", list.account},         {"projectId", list.projectId},
                 {"picked", list.picked}, {"rawOriginal", list.rawOriginal}, {"films", films}}
                .dump(-1, ' ', false, Json::error_handler_t::replace);
        makePrivateFolder(file.parent_path());
        const fs::path temp = file.parent_path() / ("." + file.filename().string() + ".tmp");
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (ok)
            fs::rename(temp, file);
    } catch (...) {
    }
}

std::optional<RememberedList> rememberedList(const fs::path& file) noexcept
{
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        Json j = Json::parse(text.str());
        RememberedList out;
        out.site = j.at("site").get<std::string>();
        out.account = j.at("account").get<std::string>();
        out.projectId = j.at("projectId").get<std::string>();
        out.picked = j.at("picked").get<std::set<int>>();
        out.rawOriginal = j.at("rawOriginal").get<bool>();
        for (const Json& f : j.at("films"))
            out.films.emplace_back(f.get<std::string>());
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

void forgetList(const fs::path& file) noexcept
{
    std::error_code ec;
    fs::remove(file, ec);
}

} // namespace zelvo
