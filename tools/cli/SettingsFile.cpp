/*
 * Reads and writes single text values in an INI file that another program also uses. A read walks
 * the lines, tracks whether the current group is [General], and decodes the value of the matching
 * line. A write edits the same list of lines in memory and then replaces the whole file. The two
 * escaping functions must stay a pair, since what escapeSettingValue produces has to come back
 * unchanged from unescapeSettingValue. Nothing is cached, so each call reads the file again.
 */
#include "SettingsFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/DurableFile.h"

namespace fs = std::filesystem;

namespace zelvo::cli {

namespace {

constexpr const char* kGeneral = "[General]";

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only the end set includes \r: std::getline removes the \n of a CRLF file but leaves the \r,
// which would otherwise spoil the comparison with [General].
std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Appends one code point as one to four UTF-8 bytes. 0xE9 takes the second branch: 0xC0 | 3 gives
// C3, and 0x80 | 0x29 gives A9. Callers keep the code at or below 0x10FFFF, as there is no check
// here.
void appendUtf8(std::string& out, unsigned long code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// A file that cannot be opened yields no lines, so a missing file reads as an empty one and
// writeSetting can start from nothing.
std::vector<std::string> readLines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The key of a `key=value` line, or none for other lines.
std::optional<std::string> keyOf(const std::string& line)
{
    // Splits at the first "=", so further ones belong to the value. The key is trimmed, which lets
    // "key = value" match as well.
    const auto eq = line.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    return trimmed(line.substr(0, eq));
}

bool isGroup(const std::string& line)
{
    return trimmed(line).starts_with('[');
}

} // namespace

fs::path settingsFilePath()
{
    // As for every XDG variable, only an absolute path counts.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base = config && fs::path(config).is_absolute() ? fs::path(config) : fs::path();
    // Empty here covers an unset, an empty and a relative XDG_CONFIG_HOME alike.
    if (base.empty()) {
        const char* home = std::getenv("HOME");
        base = fs::path(home ? home : "") / ".config";
    }
    return base / "Zelvo" / "ZelvoUploader.conf";
}

std::string escapeSettingValue(const std::string& value)
{
    // A leading "@" marks a typed value; a text starting with it is doubled.
    const std::string text = value.starts_with('@') ? "@" + value : value;
    std::string out;
    bool quotes = false;
    bool escapeHexNext = false; // after a \x or \0 escape, a hex digit must not extend it
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // These characters have a meaning of their own in the file; a bare comma, for one, makes
        // unescapeSettingValue see a list. They stay unescaped, but the whole value gets quoted at
        // the end.
        if (c == ';' || c == ',' || c == '=')
            quotes = true;
        // Byte 0x01 followed by "a" is written as \x1\x61, because \x1a would read back as one
        // character. The flag stays set across `continue`, since the digit's own escape could be
        // extended by the next digit too.
        if (escapeHexNext && isHexDigit(c)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%x", unsigned(u));
            out += buf;
            continue;
        }
        escapeHexNext = false;
        switch (c) {
        case '\0':
            out += "\\0";
            escapeHexNext = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            if (u <= 0x1F || u == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%x", unsigned(u));
                out += buf;
                escapeHexNext = true;
            } else {
                out += c; // UTF-8 goes as it is
            }
        }
    }
    // The reader trims unquoted spaces at both ends, so a value that begins or ends with one needs
    // quotes to survive.
    if (quotes || out.starts_with(' ') || out.ends_with(' '))
        out = '"' + out + '"';
    return out;
}

// Decodes in one pass over the trimmed text, toggling `inQuotes` at each bare quote, and only then
// looks at the "@" prefix. None means that the value is not plain text, or is broken; an empty
// value comes back as an empty string.
std::optional<std::string> unescapeSettingValue(const std::string& stored)
{
    std::string out;
    bool inQuotes = false;
    std::size_t i = 0;
    const std::string s = trimmed(stored);
    // Unquoted spaces at either end are not part of the value.
    std::string pendingSpaces;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            inQuotes = !inQuotes;
            out += pendingSpaces;
            pendingSpaces.clear();
            ++i;
            continue;
        }
        if (c == ',' && !inQuotes)
            return std::nullopt; // a list
        if (!inQuotes && (c == ' ' || c == '\t')) {
            pendingSpaces += c;
            ++i;
            continue;
        }
        out += pendingSpaces;
        pendingSpaces.clear();
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        if (++i >= s.size())
            return std::nullopt; // a continued line
        const char e = s[i++];
        switch (e) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case '"':
        case '\'':
        case '?':
        case '\\': out += e; break;
        case 'x': {
            unsigned long code = 0;
            std::size_t digits = 0;
            // Eight hex digits at most keep the code within 32 bits, so it cannot overflow before
            // the range check. \x4e2d gives 0x4E2D, appended as the bytes E4 B8 AD.
            while (i < s.size() && isHexDigit(s[i]) && digits < 8) {
                code = code * 16 + std::stoul(std::string(1, s[i]), nullptr, 16);
                ++i;
                ++digits;
            }
            if (digits == 0 || code > 0x10FFFF)
                return std::nullopt;
            appendUtf8(out, code);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                unsigned long code = e - '0';
                // \101 runs 1, 8, 65 and gives "A". The loop stops once the code reaches 0x10000,
                // so the largest result is 0xFFFF * 8 + 7 = 0x7FFFF, which appendUtf8 can encode
                // without a further check.
                while (i < s.size() && s[i] >= '0' && s[i] <= '7' && code < 0x10000)
                    code = code * 8 + (s[i++] - '0');
                appendUtf8(out, code);
            } else {
                return std::nullopt;
            }
        }
    }
    if (inQuotes)
        return std::nullopt;
    // Tested before the typed forms: a text that really starts with "@String(" is stored with a
    // doubled "@" and must lose just that one.
    if (out.starts_with("@@"))
        return out.substr(1);
    // The prefix has 8 characters and the closing bracket 1, hence 9: "@String(abc)" is 12 long
    // and yields the 3 characters from position 8.
    if (out.starts_with("@String(") && out.ends_with(")"))
        return out.substr(8, out.size() - 9);
    if (out.starts_with('@'))
        return std::nullopt; // a typed value (byte array, variant, size…)
    return out;
}

std::optional<std::string> readSetting(const fs::path& file, const std::string& key)
{
    bool inGeneral = true; // keys before any group belong to it
    std::optional<std::string> found;
    for (const std::string& line : readLines(file)) {
        if (isGroup(line)) {
            inGeneral = trimmed(line) == kGeneral;
            continue;
        }
        // There is no early exit, so the last matching line wins, and if that one cannot be
        // decoded the result is none even when an earlier line was fine.
        if (inGeneral && keyOf(line) == key)
            found = unescapeSettingValue(line.substr(line.find('=') + 1));
    }
    return found;
}

// Replaces the key's first line in [General] and blanks its repeats, or else inserts a new line,
// leaving the other lines' text alone. The edit happens in memory, and the file is touched only at
// the end.
void writeSetting(const fs::path& file, const std::string& key, const std::string& value)
{
    std::vector<std::string> lines = readLines(file);
    const std::string entry = key + "=" + escapeSettingValue(value);
    bool inGeneral = true, written = false;
    std::optional<std::size_t> generalEnd; // where a new key of the group goes
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (isGroup(lines[i])) {
            if (inGeneral && !generalEnd && i > 0)
                generalEnd = i;
            inGeneral = trimmed(lines[i]) == kGeneral;
            continue;
        }
        if (inGeneral && keyOf(lines[i]) == key) {
            // A repeated key is blanked instead of erased, so the indexes in `i` and `generalEnd`
            // stay valid. Left in place, it would override the new value in readSetting, which
            // takes the last one.
            lines[i] = written ? std::string() : entry;
            written = true;
        }
        // Only key lines move the mark, so a new key lands before the blank line that ends the
        // group: with "[General]", "server=x", "", "[Window]" the mark is 2.
        if (inGeneral && keyOf(lines[i]))
            generalEnd = i + 1;
    }
    if (!written) {
        const bool hasGeneral = !lines.empty() && trimmed(lines[0]) == kGeneral;
        if (hasGeneral) {
            // Without a mark the group is a bare header on the first line, and the entry goes
            // right below it.
            lines.insert(lines.begin() + generalEnd.value_or(1), entry);
        } else {
            // Puts a new group on top, with a blank line to part it from what follows. Exactly
            // three lines means that the file was empty, so the blank one is dropped. Keys that
            // stood before any group still count as [General] below the new header.
            lines.insert(lines.begin(), {kGeneral, entry, ""});
            if (lines.size() == 3)
                lines.pop_back();
        }
    }

    // The e-mail address and the site are the user's alone.
    fs::create_directories(file.parent_path());
    fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    writeFileDurably(file, text, 0600);
}

} // namespace zelvo::cli
