// The window's way to the media work: the module is loaded from beside the
// program on the first call; without it each call fails with a named error,
// never a crash, and the program goes on.
#include <gtest/gtest.h>

#include "common/Errors.h"
#include "media/Probe.h"

using namespace zelvo;

TEST(MediaLoader, WithoutTheModuleEachCallFailsNamingIt)
{
    // This test program has no module beside it.
    for (int call = 0; call < 2; ++call) {
        try {
            (void)probe("/nonexistent/film.mov");
            FAIL() << "probe without the module answered";
        } catch (const AppError& e) {
            EXPECT_NE(std::string(e.what()).find("无法载入影片处理模块"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("libzelvo-media.so"), std::string::npos) << e.what();
        }
    }
}
