// How many parts go at once. The pace is never measured here (its window is
// an hour), so what shows is the start and the last round: once the parts
// not yet begun are no more than the connections in use, they all begin,
// within the cap; a single connection stays single.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "service/LinkControl.h"
#include "service/PartPool.h"
#include "support/TempDir.h"

using namespace zelvo;

namespace {

struct Case;
void PrintTo(const Case& c, std::ostream* out);

struct Case {
    const char* name;
    const char* what;
    int first;
    int most;
    int linkCap; // 0: no link
    int expected;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.what;
}

class LastRound : public testing::TestWithParam<Case> {};

TEST_P(LastRound, PartsAtOnce)
{
    const Case c = GetParam();
    constexpr int kParts = 4;
    constexpr std::int64_t kPart = 1024;
    test::TempDir dir;
    const auto file = dir / "film";
    std::ofstream(file) << std::string(kParts * kPart, 'x');
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);

    LinkControl link;
    PartPoolSetup setup;
    setup.fd = fd;
    setup.file = file;
    setup.size = kParts * kPart;
    for (int n = 1; n <= kParts; ++n)
        setup.parts.push_back({n, (n - 1) * kPart, kPart});
    setup.most = c.most;
    setup.first = c.first;
    setup.window = std::chrono::hours(1);
    if (c.linkCap > 0) {
        link.setConnections(c.linkCap);
        setup.link = &link;
    }

    // Each part is held until every part is in flight, or a second has
    // passed: enough for any that may begin to do so.
    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0;
    int most = 0;
    auto send = [&](std::string_view bytes, std::int64_t number, const SentFn&, std::stop_token) {
        EXPECT_EQ(bytes.size(), static_cast<std::size_t>(kPart));
        std::unique_lock lock(mutex);
        most = std::max(most, ++inFlight);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(1), [&] { return inFlight == kParts; });
        --inFlight;
        return PartDone{number, "e" + std::to_string(number)};
    };
    const std::vector<PartDone> done = sendParts(setup, send, {}, {}, {});
    ::close(fd);

    EXPECT_EQ(done.size(), static_cast<std::size_t>(kParts));
    EXPECT_EQ(most, c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    PartPool, LastRound,
    testing::Values(Case{"LastRoundAtOnce", "two connections, four parts: the last two begin beside the first", 2, 4, 0,
                         4},
                    Case{"CapHolds", "the program's cap holds in the last round too", 2, 4, 3, 3},
                    Case{"OneFillsTheLink", "a link one connection fills gets no more", 1, 4, 0, 1},
                    Case{"OneConnection", "--connections 1", 2, 1, 0, 1}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
