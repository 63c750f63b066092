// `zelvo upload` on a metered connection and on battery, with a stand-in
// NetworkManager and UPower switched during a real upload to zelvo-site: the
// upload holds before its next part while metered and goes on by itself
// afterwards, each part sent once; the transcode waits on battery and goes
// on on mains.
#include "CliSiteFixture.h"
#include "support/MovieFixtures.h"
#include "support/StandInSystemBus.h"

#include <future>
#include <map>

using namespace zelvo;
using namespace zelvo::test;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class CliNetworkPower : public CliSiteTest {
protected:
    StandInSystemBus system;

    // Part numbers in the order their requests reached the site.
    std::vector<std::int64_t> partNumbers()
    {
        std::vector<std::int64_t> out;
        HttpResponse log = fetch("GET", "/__test/requests");
        for (const std::string& line : Json::parse(log.body).get<std::vector<std::string>>())
            if (auto hash = line.find("/part#"); line.starts_with("PUT ") && hash != std::string::npos)
                out.push_back(std::stoll(line.substr(hash + 6)));
        return out;
    }
    std::size_t partsSent() { return partNumbers().size(); }
    // Waits until no part has gone for a while; the count then.
    std::size_t partsSettled()
    {
        std::size_t before = partsSent();
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            const std::size_t now = partsSent();
            if (now == before)
                return now;
            before = now;
        }
        ADD_FAILURE() << "the parts did not stop";
        return before;
    }
};

} // namespace

TEST_F(CliNetworkPower, MeteredHoldsTheNextPartAndUnmeteredGoesOn)
{
    const std::string projectId = signInWithProject();
    const fs::path film = dir / "film.mp4";
    fs::copy_file(
        makeMovie(MovieSpec{.width = 1920, .height = 1080, .duration = 2, .container = "mp4", .videoBitrate = "3M"}),
        film);
    const std::size_t parts = std::size_t((fs::file_size(film) + kPartSize - 1) / kPartSize);
    ASSERT_GT(parts, 6u);
    // Each part takes a moment, so that the switch lands mid-upload.
    Json slow = Json::array();
    for (std::size_t i = 0; i < parts; ++i)
        slow.push_back({{"delayMs", 150}});
    fault({{"method", "PUT"}, {"path", "*/part"}, {"answers", slow}});

    // Two connections: at most two parts are in flight when the pause
    // closes them.
    auto run = std::async(std::launch::async, [&] {
        return zelvo({"upload", film.string(), "--project", projectId, "--raw", "--quality", "none", "--connections",
                      "2", "--not-on-metered"});
    });
    for (int i = 0; i < 1000 && partsSent() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    system.setMetered(3); // a guessed yes counts
    const std::size_t held = partsSettled();
    EXPECT_LT(held, parts) << "the upload did not hold";
    EXPECT_EQ(run.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    system.setMetered(2);
    ProgramResult up = run.get();
    ASSERT_EQ(up.status, 0) << up.err;
    EXPECT_TRUE(has(up.err, "按流量计费的网络：上传已暂停")) << up.err;
    EXPECT_TRUE(has(up.err, "不再按流量计费：上传继续")) << up.err;
    // The pause cuts the parts in flight, which go again whole; a part
    // acknowledged is never sent again.
    std::map<std::int64_t, int> times;
    for (std::int64_t n : partNumbers())
        ++times[n];
    EXPECT_EQ(times.size(), parts);
    int again = 0;
    for (const auto& [n, count] : times) {
        EXPECT_LE(count, 2) << "part " << n;
        again += count - 1;
    }
    EXPECT_LE(again, 2) << "more parts sent again than were in flight";
    EXPECT_TRUE(journal().is_null());
}

TEST_F(CliNetworkPower, BatteryHoldsTheTranscodeUntilMains)
{
    const std::string projectId = signInWithProject();
    const fs::path film = dir / "film.mp4";
    // MPEG-2: re-encoded before it goes.
    fs::copy_file(makeMovie(MovieSpec{.duration = 2, .codec = "mpeg2", .container = "mp4"}), film);
    system.setOnBattery(true);
    auto run = std::async(std::launch::async, [&] {
        return zelvo({"upload", film.string(), "--project", projectId, "--quality", "none", "--not-on-battery",
                      "--not-on-metered"});
    });
    // The film is transcoded before it goes: nothing is sent while it waits.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(run.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(partsSent(), 0u);

    system.setOnBattery(false);
    ProgramResult up = run.get();
    ASSERT_EQ(up.status, 0) << up.err;
    EXPECT_TRUE(has(up.err, "正在使用电池：转码已暂停")) << up.err;
    EXPECT_TRUE(has(up.err, "已接上电源：转码继续")) << up.err;
}

TEST_F(CliNetworkPower, NotAskedNothingHolds)
{
    const std::string projectId = signInWithProject();
    const fs::path film = dir / "film.mp4";
    fs::copy_file(makeMovie(MovieSpec{.duration = 1, .container = "mp4"}), film);
    system.setMetered(1);
    system.setOnBattery(true);
    ProgramResult up = zelvo({"upload", film.string(), "--project", projectId, "--quality", "none"});
    ASSERT_EQ(up.status, 0) << up.err;
    EXPECT_FALSE(has(up.err, "暂停")) << up.err;
}
