// The metered connection and the battery as NetworkManager and UPower say
// them on a private system bus: each value of `Metered` and `OnBattery` seen
// through their change signals, nothing held back where no service answers,
// and services that come after the watcher still followed.
#include "job/NetworkAndPower.h"
#include "common/Errors.h"
#include "job/HoldGate.h"
#include "job/NetworkPowerRules.h"
#include "support/StandInSystemBus.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace zelvo;
using zelvo::test::StandInSystemBus;

namespace {

// What the watcher has said, waited for from the test's thread.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<NetworkAndPower> states;

    NetworkAndPowerWatcher::Changed callback()
    {
        return [this](NetworkAndPower s) {
            std::lock_guard lock(mutex);
            states.push_back(s);
            changed.notify_all();
        };
    }
    // True once the latest state said is `want`.
    bool waitFor(NetworkAndPower want)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20),
                                [&] { return !states.empty() && states.back() == want; });
    }
};

TEST(NetworkAndPower, FollowsMeteredAndBatteryThroughTheirSignals)
{
    StandInSystemBus system;
    Seen seen;
    NetworkAndPowerWatcher watcher(seen.callback());
    ASSERT_TRUE(seen.waitFor({false, false}));

    struct Case {
        int metered;
        bool battery;
        NetworkAndPower want;
    };
    const Case cases[] = {
        {1, false, {true, false}},  // yes
        {2, false, {false, false}}, // no
        {3, true, {true, true}},    // guessed yes, on battery
        {4, true, {false, true}},   // guessed no
        {0, false, {false, false}}, // unknown: not metered; on mains again
    };
    for (const Case& c : cases) {
        system.setMetered(c.metered);
        system.setOnBattery(c.battery);
        EXPECT_TRUE(seen.waitFor(c.want)) << "Metered " << c.metered << ", OnBattery " << c.battery;
        EXPECT_EQ(watcher.now(), c.want);
    }
}

TEST(NetworkAndPower, NoServiceHoldsNothingBackAndOneStartedLaterIsFollowed)
{
    StandInSystemBus system(/*services=*/false);
    Seen seen;
    NetworkAndPowerWatcher watcher(seen.callback());
    ASSERT_TRUE(seen.waitFor({false, false}));
    system.startServices();
    system.setMetered(1);
    EXPECT_TRUE(seen.waitFor({true, false}));
}

TEST(NetworkAndPower, NoBusAtAll)
{
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system", 1);
    Seen seen;
    NetworkAndPowerWatcher watcher(seen.callback());
    EXPECT_TRUE(seen.waitFor({false, false}));
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(NetworkPowerRules, WhatIsHeldByChoiceStateAndSendAnyway)
{
    struct Case {
        NetworkPowerChoices choices;
        NetworkAndPower state;
        bool anyway;
        Holds want;
    };
    const Case cases[] = {
        {{true, false}, {true, true}, false, {true, false}}, // the defaults: battery alone holds nothing
        {{true, true}, {true, true}, false, {true, true}},
        {{false, true}, {true, false}, false, {false, false}}, // metered, but not asked
        {{true, true}, {false, false}, false, {false, false}},
        {{true, true}, {true, true}, true, {false, true}}, // "仍然上传" is for uploads only
    };
    for (const Case& c : cases) {
        NetworkPowerRules rules(c.choices);
        rules.setState(c.state);
        if (c.anyway)
            rules.sendAnyway();
        EXPECT_EQ(rules.holds(), c.want);
        EXPECT_EQ(rules.uploadsLine().empty(), !c.want.uploads);
        EXPECT_EQ(rules.transcodesLine().empty(), !c.want.transcodes);
    }
}

TEST(NetworkPowerRules, SendAnywayLastsWhileTheConnectionIsMetered)
{
    NetworkPowerRules rules;
    rules.setState({true, false});
    rules.sendAnyway();
    rules.setState({true, true}); // battery news changes nothing
    EXPECT_FALSE(rules.holds().uploads);
    rules.setState({false, true});
    rules.setState({true, true}); // metered again: held again
    EXPECT_TRUE(rules.holds().uploads);
}

TEST(HoldGate, TheNextPartWaitsAndAStopEndsTheWait)
{
    auto gate = std::make_shared<HoldGate>();
    gate->holdUploads(true);
    std::stop_source stop;
    std::atomic<int> told{0};
    JobEventFn events = heldEvents([&](const JobEvent&) { ++told; }, gate, stop.get_token());
    auto part =
        std::async(std::launch::async, [&] { events(JobEvent::of(JobEvent::Kind::Acknowledged, kMainFile, 10)); });
    EXPECT_EQ(part.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(told, 1); // told at once; only the next part waits
    gate->holdUploads(false);
    part.get();

    // Transcodes wait at their reports; an upload's progress does not.
    gate->holdTranscodes(true);
    events(JobEvent::at(JobStep::Send, kMainFile, 0.5));
    auto transcode = std::async(std::launch::async, [&] { events(JobEvent::at(JobStep::Transcode, 720, 0.1)); });
    EXPECT_EQ(transcode.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    stop.request_stop();
    EXPECT_THROW(transcode.get(), CancelledError);
}

} // namespace
