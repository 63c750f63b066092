// Sends the parts of one file over several connections at once: each part
// by its own request with its own retries, as many in flight as help. It
// starts with a few connections and adds more only while the bytes sent per
// second keep rising, within the program's cap and memory budget.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "Http.h"
#include "Records.h"

namespace zelvo {

class LinkControl;

struct PartSlice {
    std::int64_t number = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

struct PartPoolSetup {
    int fd = -1;
    std::filesystem::path file; // for read errors
    std::int64_t size = 0;      // the whole file, for progress
    std::int64_t already = 0;   // bytes acknowledged before this run
    std::vector<PartSlice> parts;
    int most = 1;  // connections at most; 1: one part after another, in order
    int first = 1; // connections to start with
    LinkControl* link = nullptr;
    // How often the pace is measured before more connections are tried.
    std::chrono::milliseconds window{1000};
};

// One part with its retries; `sent` gets the bytes sent so far.
using SendPartFn =
    std::function<PartDone(std::string_view bytes, std::int64_t number, const SentFn& sent, std::stop_token stop)>;
// Told of each acknowledged part, one call at a time.
using PartAckFn = std::function<void(const PartDone& part)>;
// The fraction of the file sent (acknowledged or in flight), one call at a time.
using PartProgressFn = std::function<void(double fraction)>;

// The parts acknowledged, in the order they were. The first failure that is
// not a pause stops every connection and is raised once all have ended.
std::vector<PartDone> sendParts(const PartPoolSetup& setup, const SendPartFn& send, const PartAckFn& acknowledged,
                                const PartProgressFn& progress, std::stop_token stop);

} // namespace zelvo
