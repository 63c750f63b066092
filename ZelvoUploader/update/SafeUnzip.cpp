#include "SafeUnzip.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include "BundleModes.h"
#include "BundlePaths.h"

namespace zelvo {

namespace fs = std::filesystem;

namespace {

struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

// A name as stored, minus a harmless leading "./" and a folder's trailing "/".
std::string cleanName(std::string name)
{
    while (name.starts_with("./"))
        name.erase(0, 2);
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    return name;
}

std::string errorOf(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

} // namespace

void unzipInto(const fs::path& archivePath, const fs::path& into, const UnzipLimits& limits)
{
    // libarchive refuses to write through links, those above the folder too.
    std::error_code ec;
    fs::path folder = fs::canonical(into, ec);
    if (ec)
        throw UnzipError("cannot use the folder " + into.string() + ": " + ec.message());
    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
    if (!in || !out)
        throw UnzipError("out of memory");
    archive_read_support_format_zip(in.get());
    // Our own checks come first; these are libarchive's second line.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);

    if (archive_read_open_filename(in.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
        throw UnzipError(std::string("cannot open the archive: ") + errorOf(in.get()));

    std::uint64_t total = 0;
    std::uint64_t count = 0;
    std::set<std::string> names;
    std::set<std::string> folders;
    archive_entry* entry = nullptr;
    for (;;) {
        int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN)
            throw UnzipError(std::string("damaged archive: ") + errorOf(in.get()));
        if (++count > limits.maxEntries)
            throw UnzipError("too many entries");

        const char* raw = archive_entry_pathname(entry);
        if (!raw)
            throw UnzipError("an entry has no usable name");
        std::string name = cleanName(raw);
        if (!isPlainRelativePath(name))
            throw UnzipError("refused name: " + std::string(raw));
        // A second entry of one name could turn a checked folder into a link.
        if (!names.insert(name).second)
            throw UnzipError("name used twice: " + name);
        if (archive_entry_hardlink(entry))
            throw UnzipError("refused hard link: " + name);

        // Every folder above an entry, whether the archive lists it or not.
        for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            folders.insert(name.substr(0, slash));

        auto type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(name, target))
                throw UnzipError("refused link: " + name);
        } else if (type == AE_IFDIR) {
            folders.insert(name);
            archive_entry_set_perm(entry, kBundleFolderMode);
        } else if (type == AE_IFREG) {
            auto mode = bundleFileMode(archive_entry_perm(entry));
            if (!mode)
                throw UnzipError("refused mode of " + name);
            archive_entry_set_perm(entry, *mode);
        } else {
            throw UnzipError("refused special file: " + name);
        }

        // The writer gives a file its declared size whatever its data holds
        // (a few bytes can claim gigabytes): the declared size counts too.
        std::uint64_t declared = 0;
        if (type == AE_IFREG && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
            declared = static_cast<std::uint64_t>(archive_entry_size(entry));
        if (declared > limits.maxBytes - total)
            throw UnzipError("the archive unpacks to more than the limit");

        archive_entry_set_pathname(entry, (folder / name).c_str());
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
            throw UnzipError("cannot write " + name + ": " + errorOf(out.get()));

        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            // How far into the file its data reaches: blocks come with offsets.
            std::uint64_t reached = declared;
            for (;;) {
                r = archive_read_data_block(in.get(), &block, &size, &offset);
                if (r == ARCHIVE_EOF)
                    break;
                if (r < ARCHIVE_WARN || offset < 0)
                    throw UnzipError(std::string("damaged archive: ") + errorOf(in.get()));
                if (size > limits.maxBytes - total ||
                    static_cast<std::uint64_t>(offset) > limits.maxBytes - total - size)
                    throw UnzipError("the archive unpacks to more than the limit");
                reached = std::max<std::uint64_t>(reached, static_cast<std::uint64_t>(offset) + size);
                if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
                    throw UnzipError("cannot write " + name + ": " + errorOf(out.get()));
            }
            total += reached;
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
            throw UnzipError("cannot write " + name + ": " + errorOf(out.get()));
    }
    // Folder modes are applied here, after their contents are written.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        throw UnzipError(std::string("cannot finish unpacking: ") + errorOf(out.get()));
    // Folders the archive does not list were made with the process's umask.
    for (const auto& name : folders) {
        fs::path p = folder / name;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw UnzipError("cannot finish unpacking: " + name);
        if ((st.st_mode & 07777) != kBundleFolderMode && ::chmod(p.c_str(), kBundleFolderMode) != 0)
            throw UnzipError("cannot set the mode of " + name);
    }
}

} // namespace zelvo
