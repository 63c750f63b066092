/*
 * Settles which site address a command uses and builds the client for it, so that commands need
 * only call siteClient. The address passes through ZelvoAPI::parseBase before a client is made,
 * and a bad one ends in an AppError.
 */
#include "Site.h"

#include <algorithm>

#include "LinkOptions.h"
#include "SettingsFile.h"
#include "common/Log.h"
#include "common/Messages.h"

namespace zelvo::cli {

std::optional<std::string>& siteOption()
{
    static std::optional<std::string> site;
    return site;
}

std::optional<std::string> storedSetting(const std::string& key)
{
    return readSetting(settingsFilePath(), key);
}

void storeSetting(const std::string& key, const std::string& value)
{
    writeSetting(settingsFilePath(), key, value);
}

std::string siteBase()
{
    // An option given on the command line wins even if it is malformed; there is no fallback to
    // the stored address.
    std::string typed = siteOption() ? *siteOption() : storedSetting("server").value_or(ZELVO_DEFAULT_SITE);
    if (std::optional<std::string> base = ZelvoAPI::parseBase(typed))
        return *base;
    std::string host = ZELVO_DEFAULT_SITE;
    // Reduces the default address to its bare host for the message: the scheme goes first, then
    // everything from the first "/" or ":". std::min turns npos into the length, as erase throws
    // for a position past the end.
    host.erase(0, host.find("://") == std::string::npos ? 0 : host.find("://") + 3);
    host.erase(std::min(host.find_first_of("/:"), host.size()));
    throw AppError(fill(_("网站地址不对，填域名就行，比如 %1"), {host}));
}

ZelvoAPI siteClient(ZelvoAPI::Options options)
{
    // A caller's own link is kept; only a missing one is filled in.
    if (!options.link)
        options.link = programLink();
    std::string base = siteBase();
    logLine("site " + base);
    return ZelvoAPI(std::move(base), std::move(options));
}

} // namespace zelvo::cli
