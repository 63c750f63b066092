/*
 * Finds, continues, lists and drops uploads that were begun but not finished, working on the
 * journals kept in a JournalStore. An entry concerns this client only if both its site and its
 * account match, so other accounts' uploads are neither listed nor continued. Expired entries are
 * cleared by tidyUnfinished, which the listing calls before it reads the store.
 */
#include "Unfinished.h"

#include <cstdio>
#include <cstring>

#include "Command.h"
#include "ExitCodes.h"
#include "Site.h"
#include "common/Messages.h"
#include "job/ResumeChoices.h"

namespace zelvo::cli {

namespace fs = std::filesystem;

std::string rememberedAccount()
{
    return storedSetting("email").value_or("");
}

namespace {

bool mine(const Journal& j, const std::string& site, const std::string& account)
{
    return j.site == site && j.account == account;
}

} // namespace

void tidyUnfinished(const ZelvoAPI& api, const JournalStore& store)
{
    dropExpired(api, rememberedAccount(), store);
    store.sweep();
}

// Builds the journal for a fresh upload first, partly to have its site, account, source and
// project to compare with. The first match is returned in its place, unless `restart` is set: then
// each match is dropped and the loop runs on to the fresh one.
Journal journalForUpload(const ZelvoAPI& api, const JournalStore& store, const fs::path& file, const JobOptions& opt,
                         bool restart)
{
    Journal wanted = newJournal(api.base(), rememberedAccount(), file, opt);
    for (const Journal& j : store.list()) {
        if (!mine(j, wanted.site, wanted.account) || j.source != wanted.source || j.projectId != wanted.projectId)
            continue;
        if (restart) {
            dropJournal(api, j, store);
            continue;
        }
        Journal earlier = j;
        // Tested before the differences, so an upload that starts over takes the new choices
        // instead of being refused for them.
        if (startsAfresh(earlier)) {
            // Nothing of it stays: the choices made now apply.
            earlier.name = opt.name;
            earlier.qualities = opt.qualities;
            earlier.rawOriginal = opt.rawOriginal;
        } else if (std::vector<std::string> differences = choiceDifferences(earlier, opt); !differences.empty()) {
            // Lists the differences together, so the user can settle them in one rerun. Throwing
            // leaves the earlier journal in the store, ready to be continued.
            std::string text = _("这部影片上次传到这个项目没传完，这次的选择和上次不一样：\n");
            for (const std::string& d : differences)
                text += "  " + d + "\n";
            text += _("用上次的选择再运行一次会接着上传；加 --restart 会丢掉上次没传完的，按这次的选择从头上传");
            throw UsageError(text);
        }
        std::fprintf(stderr, _("接着上次没传完的上传（栎映台上已有 %s）\n"),
                     readableBytes(earlier.bytesOnSite()).c_str());
        return earlier;
    }
    return wanted;
}

int runUnfinished(std::span<char* const> args)
{
    bool drop = false;
    for (char* a : args) {
        if (std::strcmp(a, "--drop") == 0)
            drop = true;
        else
            return usageError("zelvo unfinished [--drop]");
    }
    ZelvoAPI api = siteClient();
    JournalStore store;
    // Runs before the listing, so expired uploads are gone from it.
    tidyUnfinished(api, store);
    // Journals of a newer build are its own: named, never touched here.
    for (const fs::path& file : store.newer())
        std::fprintf(stderr, _("较新版本的栎映台上传留下了一个没传完的上传，这个版本读不了，没有动它：%s\n"),
                     file.c_str());
    const std::string account = rememberedAccount();
    for (const Journal& j : store.list()) {
        if (!mine(j, api.base(), account))
            continue;
        // Source, project, version name and what the site already holds.
        std::printf("%s\t%s\t%s\t%s\n", j.source.c_str(), j.projectId.c_str(), j.name.c_str(),
                    readableBytes(j.bytesOnSite()).c_str());
        // Dropped only after its line is printed, so the output still tells what was removed.
        if (drop)
            dropJournal(api, j, store);
    }
    return 0;
}

} // namespace zelvo::cli
