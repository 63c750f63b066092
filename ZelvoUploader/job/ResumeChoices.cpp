/*
 * Compares a journal with what the user asks for now: which choices differ, whether its progress
 * can still be used, and which journal belongs to a given film. It also drops the expired journals
 * of one account on one site.
 */
#include "job/ResumeChoices.h"

#include <algorithm>
#include <functional>

#include "common/Log.h"
#include "common/Messages.h"

namespace zelvo {

namespace {

std::string qualitiesText(std::vector<int> qualities)
{
    if (qualities.empty())
        return _("不做其他清晰度");
    std::sort(qualities.begin(), qualities.end(), std::greater<int>());
    std::string out;
    for (int q : qualities)
        out += (out.empty() ? "" : _("、")) + std::to_string(q) + "p";
    return out;
}

const char* originalText(bool raw)
{
    return raw ? _("直接上传原文件") : _("转码后上传");
}

} // namespace

std::vector<std::string> choiceDifferences(const Journal& earlier, const JobOptions& now)
{
    std::vector<std::string> out;
    if (earlier.name != now.name)
        out.push_back(fill(_("版本名：上次是“%1”，这次是“%2”"), {earlier.name, now.name}));
    // Sorted copies, so that the same qualities picked in another order, say 720, 480 and 480,
    // 720, do not count as a difference.
    std::vector<int> before = earlier.qualities, after = now.qualities;
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    if (before != after)
        out.push_back(fill(_("清晰度：上次是%1，这次是%2"), {qualitiesText(before), qualitiesText(after)}));
    if (earlier.rawOriginal != now.rawOriginal)
        out.push_back(
            fill(_("原画：上次是%1，这次是%2"), {originalText(earlier.rawOriginal), originalText(now.rawOriginal)}));
    return out;
}

bool startsAfresh(const Journal& journal)
{
    // An empty result from `stampOf` never equals a stamp, so a source without one starts afresh
    // too.
    return !journal.started() || stampOf(journal.source) != FileStamp{journal.sourceSize, journal.sourceMtime};
}

const Journal* unfinishedFor(const std::vector<Journal>& journals, const std::string& site, const std::string& account,
                             const std::string& film, const std::string& projectId)
{
    // Searched from the back: in a list ordered oldest first, as `JournalStore::list` gives it,
    // the latest match wins. The result points into `journals` and is valid only as long as that
    // vector is unchanged.
    for (auto it = journals.rbegin(); it != journals.rend(); ++it)
        if (it->site == site && it->account == account && it->source == film && it->projectId == projectId)
            return &*it;
    return nullptr;
}

void dropExpired(const ZelvoAPI& api, const std::string& account, const JournalStore& store) noexcept
{
    // An exception ends the whole pass, leaving the remaining journals for a later call.
    try {
        for (const Journal& j : store.expired())
            if (j.site == api.base() && j.account == account) {
                logLine("job " + j.id.substr(0, 8) + " waited too long unfinished: dropped");
                dropJournal(api, j, store);
            }
    } catch (...) {
    }
}

} // namespace zelvo
