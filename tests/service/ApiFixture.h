// A client on a fresh cookie jar, talking to an in-process server.
#pragma once

#include <gtest/gtest.h>

#include "service/ZelvoAPI.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

namespace zelvo::test {

class ApiTest : public ::testing::Test {
protected:
    ZelvoAPI client(const std::string& base) const
    {
        ZelvoAPI::Options o;
        o.cookies = std::make_shared<CookieStore>((dir / "cookies.txt").string());
        o.retryBase = std::chrono::milliseconds(1);
        return ZelvoAPI(base, o);
    }

    TempDir dir;
    TestServer server;
    ZelvoAPI api = client(server.base());
};

} // namespace zelvo::test
