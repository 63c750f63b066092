/*
 * Turns the upload choices into values the job can use, or refuses them by exception. The list
 * read by parseQualities reaches chooseQualities as `asked`, where it is held against what
 * availableQualities reports for the probed film. versionName falls back from the given name to
 * the file's. Nothing is kept between calls; a bad choice throws UsageError, an unknown project
 * AppError.
 */
#include "UploadChecks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ExitCodes.h"
#include "Utf8Text.h"
#include "common/Messages.h"
#include "media/Ladder.h"
#include "media/UploadChoices.h"

namespace zelvo::cli {

namespace {

bool contains(const std::vector<int>& list, int q)
{
    return std::find(list.begin(), list.end(), q) != list.end();
}

} // namespace

std::string qualityList(const std::vector<int>& qualities)
{
    std::string out;
    for (int q : qualities)
        out += (out.empty() ? "" : _("、")) + std::to_string(q) + "p";
    return out;
}

std::vector<int> parseQualities(const std::string& text)
{
    std::vector<int> out;
    if (text == "none")
        return out;
    // getline yields no item after a final comma, so "1080," reads as 1080, while "1080,,720" has
    // an empty item and is refused.
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (!item.empty() && item.back() == 'p')
            item.pop_back();
        char* end = nullptr;
        long q = std::strtol(item.c_str(), &end, 10);
        // strtol stops at the first character it cannot use, so "72x0" leaves *end at 'x'. The
        // upper bound also catches overflow and keeps the cast to int exact.
        if (item.empty() || *end || q <= 0 || q > 100000)
            throw UsageError(fill(_("清晰度不对：%1（例如 1080,720，或 none）"), {printable(text)}));
        out.push_back(static_cast<int>(q));
    }
    if (out.empty())
        throw UsageError(fill(_("清晰度不对：%1（例如 1080,720，或 none）"), {printable(text)}));
    return out;
}

std::vector<int> chooseQualities(const std::optional<std::vector<int>>& asked, const MediaInfo& info)
{
    const std::vector<int> offered = availableQualities(info);
    const std::vector<int> wanted = asked.value_or(std::vector<int>{1080, 720});
    std::vector<int> missing;
    // Only an explicit choice can be refused; the default 1080 and 720 are never reported missing.
    if (asked)
        for (int q : wanted)
            if (!contains(offered, q) && !contains(missing, q))
                missing.push_back(q);
    if (!missing.empty()) {
        const std::string offers = offered.empty()
                                       ? std::string(_("它的画面太小，做不了任何清晰度，可以用 --quality none"))
                                       : fill(_("它能做 %1"), {qualityList(offered)});
        throw UsageError(fill(_("这个文件做不了 %1（%2）"), {qualityList(missing), offers}));
    }
    return chosenQualities(offered, {wanted.begin(), wanted.end()});
}

std::string versionName(const std::optional<std::string>& given, const std::filesystem::path& file)
{
    // A name that is blank after trimming counts as not given.
    const std::string asked = given ? trimHorizontal(*given) : "";
    if (!asked.empty())
        return asked;
    std::string stem = nameWithoutExtension(file.filename().string());
    if (!isUtf8(stem)) {
        stem = repairUtf8(stem);
        std::fprintf(stderr,
                     _("文件名不是有效的 UTF-8 文字，版本名里认不出的字节换成了 �：%s（可以用 --name 另起名字）\n"),
                     printable(stem).c_str());
    }
    return uploadName(stem);
}

void requireProject(const ZelvoAPI& api, const std::string& projectId, std::stop_token stop)
{
    for (const Project& p : api.projects(stop))
        if (p.id == projectId)
            return;
    throw AppError(fill(_("没有这个项目：%1（zelvo projects 列出你的项目）"), {printable(projectId)}));
}

} // namespace zelvo::cli
