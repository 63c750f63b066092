// The real `zelvo` as its own user against a zelvo-site of the test: its
// settings, session, journals and work files in folders of the test, and
// short retry waits.
#pragma once

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "SiteFixture.h"
#include "support/RunProgram.h"

namespace zelvo::test {

class CliSiteTest : public SiteTest {
protected:
    std::string signInErr;

    std::vector<std::string> command(std::vector<std::string> args) const
    {
        std::vector<std::string> argv{"/usr/bin/env",
                                      "XDG_DATA_HOME=" + (dir / "home-data").string(),
                                      "XDG_CONFIG_HOME=" + (dir / "home-config").string(),
                                      "XDG_STATE_HOME=" + (dir / "home-state").string(),
                                      "XDG_CACHE_HOME=" + (dir / "home-cache").string(),
                                      "TMPDIR=" + (dir / "tmp").string(),
                                      "ZELVO_RETRY_BASE=0.01",
                                      ZELVO_CLI_PATH,
                                      "--site",
                                      site->base()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    ProgramResult zelvo(std::vector<std::string> args) { return runProgram(command(std::move(args))); }

    pid_t spawn(std::vector<std::string> args) const
    {
        std::vector<std::string> argv = command(std::move(args));
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
        return pid;
    }

    // Signed in through the tool (password on its standard input), with a
    // new project; its id. `options` go before the command; what the sign-in
    // said on stderr is kept in `signInErr`.
    std::string signInWithProject(const std::vector<std::string>& options = {})
    {
        std::filesystem::create_directories(dir / "tmp");
        std::vector<std::string> argv{"sh",
                                      "-c",
                                      "printf '%s\\n' \"$0\" | \"$@\"",
                                      kPassword,
                                      "/usr/bin/env",
                                      "XDG_DATA_HOME=" + (dir / "home-data").string(),
                                      "XDG_CONFIG_HOME=" + (dir / "home-config").string(),
                                      "XDG_STATE_HOME=" + (dir / "home-state").string(),
                                      "XDG_CACHE_HOME=" + (dir / "home-cache").string(),
                                      ZELVO_CLI_PATH,
                                      "--site",
                                      site->base()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"login", "--email", kCreator, "--password-stdin"});
        ProgramResult in = runProgram(argv);
        EXPECT_EQ(in.status, 0) << in.err;
        signInErr = in.err;
        ProgramResult made = zelvo({"new-project", "续传"});
        EXPECT_EQ(made.status, 0) << made.err;
        return made.out.substr(0, made.out.find('\t'));
    }

    std::filesystem::path journals() const { return dir / "home-state" / "zelvo-uploader" / "unfinished"; }
    std::filesystem::path work() const { return dir / "home-cache" / "zelvo-uploader" / "work"; }

    // The one journal, or null while there is none.
    nlohmann::json journal() const
    {
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(journals(), ec))
            if (e.path().extension() == ".json")
                return nlohmann::json::parse(readAll(e.path()), nullptr, false);
        return nullptr;
    }

    // Fails the next run at once should it send a part of the journal's
    // upload under way that the site already acknowledged, or start that
    // upload again: only the parts not yet acknowledged pass.
    void tripwireForKeptUpload(const nlohmann::json& kept)
    {
        if (!kept.contains("upload") || kept["upload"].is_null())
            return;
        // Each acknowledged part by its number: parts go several at once,
        // so their order says nothing.
        const nlohmann::json& upload = kept["upload"];
        for (const nlohmann::json& part : upload["parts"])
            fault({{"method", "PUT"},
                   {"path", "*" + upload["path"].get<std::string>() + "/part"},
                   {"part", part["partNumber"]},
                   {"answers", {{{"status", 409}, {"body", {{"error", "part sent again"}}}}}}});
    }
};

inline bool emptyDir(const std::filesystem::path& d)
{
    return !std::filesystem::exists(d) || std::filesystem::is_empty(d);
}

// The version id in the address the tool printed.
inline std::string versionOf(const std::string& out)
{
    auto at = out.rfind("?v=");
    return at == std::string::npos ? std::string() : out.substr(at + 3, out.find('\n', at) - at - 3);
}

} // namespace zelvo::test
