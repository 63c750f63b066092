// Bundles, archives and small file helpers for the self-update tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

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
    std::string data;   // contents, or the link's target
    unsigned mode = 0644;
};
void writeZip(const fs::path& archive, const std::vector<ZipEntry>& entries);

std::string readFile(const fs::path& file);
void writeFile(const fs::path& file, const std::string& bytes);

// The names in `folder`, sorted.
std::vector<fs::path> entries(const fs::path& folder);

// Polls `done` for up to ten seconds.
template <class F> bool eventually(F done)
{
    using namespace std::chrono_literals;
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

} // namespace zelvo::test
