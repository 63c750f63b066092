// Which site the command-line client talks to, and the client for it: the
// `--site` option, else the address the window program stored, else the
// default site. The session (cookie jar) is the window program's too.
#pragma once

#include <optional>
#include <string>

#include "service/ZelvoAPI.h"

namespace zelvo::cli {

// Set from `--site` before the command runs.
std::optional<std::string>& siteOption();

// The stored settings "server" and "email" of the window program.
std::optional<std::string> storedSetting(const std::string& key);
void storeSetting(const std::string& key, const std::string& value);

// The base address, or an AppError with the address message.
std::string siteBase();
// `options` as for any client; its cookie store is the shared one unless set.
ZelvoAPI siteClient(ZelvoAPI::Options options = {});

} // namespace zelvo::cli
