#include "TreeDigest.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "Sha256.h"

namespace zelvo {

namespace fs = std::filesystem;

namespace {

// One record per entry as `find . -printf '%y\t%m\t%p\t%l\0'` writes it, and
// one per file as `sha256sum -z` writes it. Bundle names hold no control
// characters, so the tabs and NULs keep the fields apart.
void addRecords(const fs::path& full, const std::string& shown, std::vector<std::string>& out)
{
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0)
        throw fs::filesystem_error("cannot read", full, std::error_code(errno, std::generic_category()));
    char type = '?';
    std::string target;
    if (S_ISDIR(st.st_mode)) {
        type = 'd';
    } else if (S_ISREG(st.st_mode)) {
        type = 'f';
        out.push_back(sha256FileHex(full) + "  " + shown);
    } else if (S_ISLNK(st.st_mode)) {
        type = 'l';
        target = fs::read_symlink(full).string();
    } else if (S_ISFIFO(st.st_mode)) {
        type = 'p';
    } else if (S_ISSOCK(st.st_mode)) {
        type = 's';
    } else if (S_ISCHR(st.st_mode)) {
        type = 'c';
    } else if (S_ISBLK(st.st_mode)) {
        type = 'b';
    }
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
    out.push_back(std::string(1, type) + '\t' + mode + '\t' + shown + '\t' + target);
    if (type == 'd')
        for (const auto& entry : fs::directory_iterator(full))
            addRecords(entry.path(), shown + "/" + entry.path().filename().string(), out);
}

} // namespace

std::string treeDigest(const fs::path& folder)
{
    std::vector<std::string> records;
    addRecords(folder, ".", records);
    // `LC_ALL=C sort -z` orders by bytes, as std::string does.
    std::sort(records.begin(), records.end());
    Sha256 hash;
    for (const auto& r : records) {
        hash.update(r);
        hash.update("\0", 1);
    }
    return hash.hex();
}

const char* treeDigestShell()
{
    return "tree_digest() { [ -d \"$1\" ] && [ ! -h \"$1\" ] && "
           "(cd -- \"$1\" && LC_ALL=C find . -printf '%y\\t%m\\t%p\\t%l\\0' && "
           "LC_ALL=C find . -type f -exec sha256sum -z -- {} +) 2>/dev/null | LC_ALL=C sort -z | sha256sum; }\n";
}

} // namespace zelvo
