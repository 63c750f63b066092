/*
 * Saves a list of films as one JSON object and reads it back whole or not at all. Paths go through
 * encodeFilePath() on the way out and decodeFilePath() on the way in, and exceptions end inside
 * these functions, which are noexcept.
 */
#include "RememberedList.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/DurableFile.h"
#include "common/PercentEncoding.h"
#include "job/UserFolders.h"

namespace zelvo {

namespace fs = std::filesystem;
using Json = nlohmann::json;

void rememberList(const fs::path& file, const RememberedList& list) noexcept
{
    try {
        Json films = Json::array();
        for (const fs::path& f : list.films)
            films.push_back(encodeFilePath(f.native()));
        // The replace handler swaps invalid UTF-8 for a substitute character; by default dump()
        // would throw, and the list would not be written.
        const std::string text =
            Json{{"site", list.site},     {"account", list.account},         {"projectId", list.projectId},
                 {"picked", list.picked}, {"rawOriginal", list.rawOriginal}, {"films", films}}
                .dump(-1, ' ', false, Json::error_handler_t::replace);
        makePrivateFolder(file.parent_path());
        writeFileDurably(file, text);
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
        // A missing key or a wrong type throws here and below, and the catch turns it into an
        // empty result.
        out.site = j.at("site").get<std::string>();
        out.account = j.at("account").get<std::string>();
        out.projectId = j.at("projectId").get<std::string>();
        out.picked = j.at("picked").get<std::set<int>>();
        out.rawOriginal = j.at("rawOriginal").get<bool>();
        for (const Json& f : j.at("films")) {
            std::optional<std::string> path = decodeFilePath(f.get<std::string>());
            // One path that doesn't decode rejects the whole list, so no film drops out of it
            // silently.
            if (!path)
                return std::nullopt;
            out.films.emplace_back(*path);
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

void forgetList(const fs::path& file) noexcept
{
    // With an error code remove() reports failure without throwing, and a file that isn't there is
    // no error.
    std::error_code ec;
    fs::remove(file, ec);
}

} // namespace zelvo
