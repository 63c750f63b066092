// Pauses for several reasons at once: uploads go on only once every reason
// has been lifted, whichever is lifted first.
#include <future>

#include <gtest/gtest.h>

#include "common/Errors.h"
#include "service/LinkControl.h"

using namespace zelvo;

// The async task blocks in waitWhilePaused while the reasons are lifted one by one. The 200 ms
// timeout shows it still held by Metered.
TEST(PauseReasons, UploadsGoOnOnlyOnceNoReasonHolds)
{
    LinkControl link;
    const std::stop_token before = link.pauseToken();
    link.pause(PauseReason::Metered);
    link.pause(PauseReason::User);
    EXPECT_TRUE(before.stop_requested()) << "the connections under way close at the first reason";
    EXPECT_TRUE(link.pausedFor(PauseReason::User));
    auto waiting = std::async(std::launch::async, [&] { link.waitWhilePaused({}); });

    link.resume(PauseReason::User);
    EXPECT_FALSE(link.pausedFor(PauseReason::User));
    EXPECT_TRUE(link.paused());
    EXPECT_TRUE(link.pauseToken().stop_requested()) << "a request begun now would end at once";
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

    link.resume(PauseReason::Metered);
    EXPECT_FALSE(link.paused());
    // A stop request can't be withdrawn, so this must be a different token from the one the first
    // pause stopped. Callers have to ask for the token again after a resume.
    EXPECT_FALSE(link.pauseToken().stop_requested());
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// The link stays paused throughout; only the caller's stop token ends the wait. CancelledError is
// thrown in the async task and reaches the test through the future's get().
TEST(PauseReasons, AStopEndsTheWait)
{
    LinkControl link;
    link.pause();
    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] { link.waitWhilePaused(stop.get_token()); });
    stop.request_stop();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_THROW(waiting.get(), CancelledError);
}
