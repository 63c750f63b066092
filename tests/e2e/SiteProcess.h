// Runs the built zelvo-site as a separate process on a free port and stops
// it again.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zelvo::test {

class SiteProcess {
public:
    // Starts `zelvo-site --data <data> --port 0 <args…>` with `input` on its
    // standard input and waits for its ready line; throws
    // std::runtime_error when it does not come.
    SiteProcess(const std::filesystem::path& data, const std::vector<std::string>& args, const std::string& input = {});
    ~SiteProcess();
    SiteProcess(const SiteProcess&) = delete;
    SiteProcess& operator=(const SiteProcess&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

    // Sends `signal` and waits; the exit code, or -1 when it did not exit
    // normally.
    int stop(int signal);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
};

} // namespace zelvo::test
