// Bundles, archives and small file helpers for the self-update tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "update/BundleSignature.h"

namespace zelvo::test {

namespace fs = std::filesystem;

// A copy of the stand-in bundle that the build assembled, at `dest` (a path
// ending in ".app"), with its metadata build set and, with a key, signed.
void makeBundle(const fs::path& dest, const std::string& build, const SigningKey* key);

// `zip -r -y` of `folder`'s entry `name`, as the build packs a bundle.
void zipFolder(const fs::path& folder, const std::string& name, const fs::path& archive);

// Hand-made zip entries, including those no packing tool would write.
struct ZipEntry {
    enum Kind { File, Dir, Link } kind = File;
    std::string name;
    std::string data{}; // contents, or the link's target
    unsigned mode = 0644;
};
void writeZip(const fs::path& archive, const std::vector<ZipEntry>& entries);

// The entries of `folder`'s entry `name` as `zipFolder` would pack them,
// folders before what they hold; edit them to re-pack a bundle differently.
std::vector<ZipEntry> entriesOf(const fs::path& folder, const std::string& name);

std::string readFile(const fs::path& file);
void writeFile(const fs::path& file, const std::string& bytes);

// A child process the swap waits for: started with posix_spawnp, ended and
// collected by quit() (a process not yet collected still counts as running).
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> argv);
    ~ChildProcess() { quit(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    pid_t pid() const { return pid_; }
    void quit();

private:
    pid_t pid_ = -1;
};

// The names in `folder`, sorted.
std::vector<fs::path> entries(const fs::path& folder);

// Polls `done` for up to ten seconds.
template <class F>
bool eventually(F done)
{
    using namespace std::chrono_literals;
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// True once `file` holds a whole line: a launcher creates its marker file
// before it writes to it, so its existence alone says nothing of its content.
bool wroteLine(const fs::path& file);

} // namespace zelvo::test
