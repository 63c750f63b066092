// The self-update: the release check and the installer, with the state the
// update banner shows. `check` and `install` block their caller and never
// throw: run them on a worker thread. Every change of `available`, `state`
// or `working` calls the change callback on that thread, after the change;
// the window posts it to its main thread and reads the getters there.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <sys/types.h>
#include <unistd.h>

#include "Release.h"
#include "SafeUnzip.h"
#include "SystemPackage.h"

namespace zelvo {

class Updater {
public:
    // Where the installer looks and what it compares; tests replace parts.
    struct Environment {
        // The bundle this program runs from; none outside a bundle.
        std::function<std::optional<std::filesystem::path>()> runningBundle = [] { return locateRunning(); };
        // Parent of the download and of the extraction folder.
        std::filesystem::path tempDir = std::filesystem::temp_directory_path();
        // The running build the manifest is compared with.
        std::int64_t currentBuild = Updater::currentBuild();
        // The team a new bundle must carry; none: the running bundle's.
        std::optional<std::string> trustedTeam;
        // Installed by the system's package manager: a release is named,
        // never installed (the package manager updates the program).
        bool systemPackage = installedBySystemPackage();
        // The process the swap waits for: this one.
        pid_t quittingProcess = ::getpid();
        // Time allowed for the manifest request.
        std::chrono::seconds checkTimeout{15};
        // How much the archive may unpack to, and into how many entries.
        UnzipLimits unzipLimits;
    };

    Updater();
    explicit Updater(Environment environment);
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // The one instance of the program, created on first use.
    static Updater& shared();

    // The running build: the metadata file of the bundle the program runs
    // from, or the build number compiled in when it runs from no bundle.
    static std::int64_t currentBuild();

    std::optional<Release> available() const;
    bool systemPackage() const { return env_.systemPackage; }
    std::string state() const;
    bool working() const;

    void setOnChange(std::function<void()> onChange);
    // Asks the program to quit through its quit guard; answers whether it
    // will quit (false: the user kept it open). Called on the installing
    // thread; the window may block it while the guard asks.
    void setRequestQuit(std::function<bool()> requestQuit);

    // Reads base + "zelvo-app/latest.json"; offers the release when its
    // build is above the running build. Failures change nothing.
    void check(const std::string& base, std::stop_token stop = {}) noexcept;

    // Downloads, checks, unpacks and verifies the offered release, starts
    // the swap and asks to quit. Does nothing while one runs or when nothing
    // is offered or the program came with a system package. Failures end
    // as text in `state`.
    void install(const std::string& base, std::stop_token stop = {}) noexcept;

private:
    static std::optional<std::filesystem::path> locateRunning();
    void install(const std::string& base, const Release& release, std::stop_token stop);
    void setState(std::string state);
    void finish(std::optional<std::string> state);
    void notify();

    Environment env_;
    mutable std::mutex mutex_;
    std::optional<Release> available_;
    std::string state_;
    bool working_ = false;
    std::function<void()> onChange_;
    std::function<bool()> requestQuit_;
};

} // namespace zelvo
