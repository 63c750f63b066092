// The window program's settings file, read and written without Qt: the INI
// file Qt keeps for organisation "Zelvo", application "ZelvoUploader"
// ($XDG_CONFIG_HOME/Zelvo/ZelvoUploader.conf, else ~/.config/…), in Qt's
// own escaping, so both programs share the site address and the e-mail.
// Only text values of the [General] group are read or written; every other
// line of the file is kept as it was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zelvo::cli {

std::filesystem::path settingsFilePath();

// The text stored under `key`; none when missing, unreadable or not text
// (a list, a typed value).
std::optional<std::string> readSetting(const std::filesystem::path& file, const std::string& key);

// Stores `value` under `key` (replacing the key's line or adding one),
// through a new file moved into place. A new file is private (0600).
// Throws the file system's error.
void writeSetting(const std::filesystem::path& file, const std::string& key, const std::string& value);

// The escaping of one value, and back; exposed for the tests.
std::string escapeSettingValue(const std::string& value);
std::optional<std::string> unescapeSettingValue(const std::string& stored);

} // namespace zelvo::cli
