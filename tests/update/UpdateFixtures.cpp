/*
 * Builds bundles and zip archives on disk for the update tests and runs the child processes those
 * tests wait on. A bundle from makeBundle can be packed as it stands by zipFolder, or listed by
 * entriesOf, edited in memory and packed by writeZip, which is how a test gets an archive that
 * differs from its folder. A failed zip run, an archive that cannot be opened or an entry that
 * cannot be examined throws std::runtime_error.
 */
#include "UpdateFixtures.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace zelvo::test {

void makeBundle(const fs::path& dest, const std::string& build, const SigningKey* key)
{
    fs::create_directories(dest.parent_path());
    // Links are copied as links; following them would put second copies of their targets into the
    // bundle.
    fs::copy(ZELVO_TEST_BUNDLE, dest, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // Any signature that came with the copied bundle goes, so that a bundle made without a key is
    // unsigned.
    fs::remove_all(dest / "_signature");
    writeFile(dest / "metadata.json",
              R"({"name":"栎映台上传","version":"1.0.)" + build + R"(","build":")" + build + "\"}\n");
    // Signing comes last because the metadata has just been rewritten.
    if (key)
        signBundle(dest, *key);
}

void zipFolder(const fs::path& folder, const std::string& name, const fs::path& archive)
{
    // Changing into the folder first makes the stored paths begin with `name`. The archive path
    // has to be absolute, since a relative one would be resolved in that folder.
    std::string command =
        "cd '" + folder.string() + "' && zip -q -r -y -X '" + fs::absolute(archive).string() + "' '" + name + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("zip failed: " + command);
}

void writeZip(const fs::path& archivePath, const std::vector<ZipEntry>& entries)
{
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(a.get());
    if (archive_write_open_filename(a.get(), archivePath.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write " + archivePath.string());
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        archive_entry_set_perm(entry.get(), e.mode);
        if (e.kind == ZipEntry::Dir) {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
        } else if (e.kind == ZipEntry::Link) {
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), e.data.c_str());
        } else {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // The size belongs to the header, so it must be set before the header is written; the
            // data follows it.
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
        }
        archive_write_header(a.get(), entry.get());
        if (e.kind == ZipEntry::File)
            archive_write_data(a.get(), e.data.data(), e.data.size());
    }
    archive_write_close(a.get());
}

std::vector<ZipEntry> entriesOf(const fs::path& folder, const std::string& name)
{
    std::vector<ZipEntry> out;
    auto add = [&](const fs::path& p) {
        // lstat describes a link itself, where stat would report its target and the link branch
        // would never be taken.
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0)
            throw std::runtime_error("cannot read " + p.string());
        // With folder /t/x, the path /t/x/A.app/bin becomes "A.app/bin"; directories then get a
        // trailing slash.
        std::string rel = p.lexically_relative(folder).generic_string();
        unsigned mode = st.st_mode & 07777;
        if (S_ISDIR(st.st_mode))
            out.push_back({ZipEntry::Dir, rel + "/", "", mode});
        else if (S_ISLNK(st.st_mode))
            out.push_back({ZipEntry::Link, rel, fs::read_symlink(p).string(), 0777});
        else
            out.push_back({ZipEntry::File, rel, readFile(p), mode});
    };
    add(folder / name);
    std::vector<fs::path> inside;
    // The iterator does not descend into linked directories, so such a link stays a single entry.
    for (const auto& e : fs::recursive_directory_iterator(folder / name))
        inside.push_back(e.path());
    // Directory iteration has no fixed order. Sorting makes the list repeatable and puts a folder
    // ahead of its contents, because a path sorts before longer ones that extend it.
    std::sort(inside.begin(), inside.end());
    for (const auto& p : inside)
        add(p);
    return out;
}

std::string readFile(const fs::path& file)
{
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& file, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the function returns.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<fs::path> entries(const fs::path& folder)
{
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

ChildProcess::ChildProcess(std::vector<std::string> argv)
{
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    // posix_spawnp finds the end of the argument list by this null pointer.
    args.push_back(nullptr);
    // After a failed start pid_ is -1, which makes quit() do nothing.
    if (::posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0)
        pid_ = -1;
}

void ChildProcess::quit()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        // Forgetting the pid keeps a second call, such as the destructor's, from signalling an
        // unrelated process that has since received the same number.
        pid_ = -1;
    }
}

bool wroteLine(const fs::path& file)
{
    std::error_code ec;
    // On failure file_size returns a huge value rather than 0, so `ec` has to be tested after it.
    if (!fs::exists(file, ec) || fs::file_size(file, ec) == 0 || ec)
        return false;
    std::string text = readFile(file);
    return !text.empty() && text.back() == '\n';
}

} // namespace zelvo::test
