#include "Unfinished.h"

#include <cstdio>
#include <cstring>

#include "Command.h"
#include "Site.h"

namespace zelvo::cli {

namespace fs = std::filesystem;

std::string rememberedAccount() { return storedSetting("email").value_or(""); }

namespace {

bool mine(const Journal& j, const std::string& site, const std::string& account)
{
    return j.site == site && j.account == account;
}

} // namespace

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
        std::fprintf(stderr, "接着上次没传完的上传（栎映台上已有 %s）\n", readableBytes(j.bytesOnSite()).c_str());
        return j;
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
    store.sweep();
    const std::string account = rememberedAccount();
    for (const Journal& j : store.list()) {
        if (!mine(j, api.base(), account))
            continue;
        // Source, project, version name and what the site already holds.
        std::printf("%s\t%s\t%s\t%s\n", j.source.c_str(), j.projectId.c_str(), j.name.c_str(),
                    readableBytes(j.bytesOnSite()).c_str());
        if (drop)
            dropJournal(api, j, store);
    }
    return 0;
}

} // namespace zelvo::cli
