/*
 * Checks accounts, sessions and project access on a running site, mostly through ZelvoAPI and in
 * places by raw requests, the cookie jar file or a site process's exit status. Expected refusals
 * go through apiStatus, which turns a thrown APIError into a status to compare. Tests that restart
 * the site build a new client afterwards, because the port changes while the cookie jar stays.
 */
#include <signal.h>

#include <fstream>

#include "SiteFixture.h"
#include "support/RunProgram.h"

using namespace zelvo;
using namespace zelvo::test;

namespace {

// Returns 0 when the call succeeds, and `message` then keeps its earlier text. Exceptions other
// than APIError pass through and fail the test.
int apiStatus(const std::function<void()>& call, std::string* message = nullptr)
{
    try {
        call();
    } catch (const APIError& e) {
        if (message)
            *message = e.what();
        return e.status();
    }
    return 0;
}

} // namespace

TEST_F(SiteTest, SignInProjectsAndSignOut)
{
    ZelvoAPI api = client();
    // With nobody signed in, me() gives an empty result, whereas projects() below throws 401.
    EXPECT_EQ(api.me(), std::nullopt);

    std::string message;
    EXPECT_EQ(apiStatus([&] { api.login(kCreator, "wrong"); }, &message), 401);
    EXPECT_EQ(message, "邮箱或密码不对");
    EXPECT_EQ(apiStatus([&] { api.projects(); }, &message), 401);

    Account me = api.login(kCreator, kPassword);
    EXPECT_EQ(me.email, kCreator);
    EXPECT_TRUE(me.isCreator());
    EXPECT_EQ(api.me(), me);

    EXPECT_TRUE(api.projects().empty());
    // The outer spaces are trimmed from the title, but the angle brackets come back unescaped. By
    // the same trimming, the title " " further down has nothing left and gets 400.
    Project a = api.createProject("  第一部 <短片>  ", 23.976);
    Project b = api.createProject("第二部", 25);
    EXPECT_EQ(a.title, "第一部 <短片>");
    EXPECT_EQ(a.fps, 23.976);
    EXPECT_EQ(api.projects(), (std::vector<Project>{a, b}));
    EXPECT_EQ(apiStatus([&] { api.createProject(" ", 25); }), 400);

    // Another creator's client sees none of it.
    EXPECT_EQ(client("other").me(), std::nullopt);

    api.logout();
    EXPECT_EQ(api.me(), std::nullopt);
}

TEST_F(SiteTest, OnlyApprovedCreatorsReachProjects)
{
    struct Case {
        const char* email;
        std::optional<std::string> creator;
    };
    // One account is waiting for approval and the other has no creator status at all. Both can
    // sign in, so the refusal is 403 and not the 401 of a visitor without a session.
    for (const Case& c : {Case{"wait@example.com", "pending"}, Case{"fan@example.com", std::nullopt}}) {
        SCOPED_TRACE(c.email);
        ZelvoAPI api = client(c.email);
        Account a = api.login(c.email, "pw");
        EXPECT_EQ(a.creator, c.creator);
        EXPECT_FALSE(a.isCreator());
        std::string message;
        EXPECT_EQ(apiStatus([&] { api.projects(); }, &message), 403);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(apiStatus([&] { api.createProject("片", 24); }), 403);
    }
}

TEST_F(SiteTest, SessionSurvivesRestartAndEndsWithPasswordChange)
{
    ZelvoAPI api = signedIn();
    Project p = api.createProject("留存", 24);

    // Either signal must end the site with exit status 0: SIGINT here, SIGTERM before the second
    // restart.
    EXPECT_EQ(site->stop(SIGINT), 0);
    start();
    api = client(); // same cookie jar, new port
    ASSERT_TRUE(api.me().has_value());
    EXPECT_EQ(api.projects(), std::vector<Project>{p});

    // Restarting with a new password and status for the account updates it
    // and ends its sessions.
    EXPECT_EQ(site->stop(SIGTERM), 0);
    // The fields are email, password and status, so this sets the password `n3w` and moves the
    // account back to `pending`.
    start({"--user", std::string(kCreator) + ":n3w:pending"});
    api = client();
    std::string message;
    // An ended session is an error here, unlike the empty result me() gives after a logout, so the
    // user can be told to sign in again.
    EXPECT_EQ(apiStatus([&] { api.me(); }, &message), 401);
    EXPECT_EQ(message, "登录已过期，请重新登录");
    EXPECT_EQ(apiStatus([&] { api.login(kCreator, kPassword); }), 401);
    EXPECT_EQ(api.login(kCreator, "n3w").creator, "pending");
    EXPECT_EQ(apiStatus([&] { api.projects(); }), 403);
}

TEST_F(SiteTest, CookieIsHttpOnlyWithAnExpiry)
{
    // The jar written by the client holds the cookie with an expiry date.
    signedIn("jar");
    // The jar is a tab-separated cookie file in which the expiry comes just before the cookie's
    // name, and 0 there means a cookie that lasts only for the session. HttpOnly cookies carry the
    // prefix `#HttpOnly_` before the host.
    std::string jar = readAll(dir / "jar.jar");
    EXPECT_NE(jar.find("#HttpOnly_127.0.0.1"), std::string::npos) << jar;
    EXPECT_EQ(jar.find("\t0\tzelvo_session"), std::string::npos) << "session cookie without expiry";
}

TEST_F(SiteTest, ApiWantsBothFixedHeaders)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        long status;
    };
    // The first header is checked before the second: without x-requested-with the answer is 400
    // even when the actor is right, and with it a missing or wrong actor gives 403.
    const std::vector<Case> cases{
        {{}, 400},
        {{{"x-zelvo-actor", "creator"}}, 400},
        {{{"x-requested-with", "tobrin-zelvo"}}, 403},
        {{{"x-requested-with", "tobrin-zelvo"}, {"x-zelvo-actor", "viewer"}}, 403},
        {{{"x-requested-with", "tobrin-zelvo"}, {"x-zelvo-actor", "creator"}}, 200},
    };
    for (const Case& c : cases) {
        auto answer = fetch("GET", "/api/zelvo/account/me", c.headers);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(mediaType(answer.contentType), "application/json");
        auto body = nlohmann::json::parse(answer.body);
        // No account signs in here, so a 200 only has to contain the key `user`, whatever its
        // value.
        EXPECT_TRUE(c.status == 200 ? body.contains("user") : body["error"].is_string()) << answer.body;
    }
}

TEST_F(SiteTest, AccountsFromAPrivateFileOrStandardInput)
{
    namespace fs = std::filesystem;
    auto users = dir / "users";
    // The password is `file:pw`, so the email ends at the first colon and the status starts after
    // the last one. The comment and the blank line must be skipped.
    std::ofstream(users) << "# accounts\nfile@example.com:file:pw:approved\n\n";

    // A file that others can read is refused before anything starts.
    fs::permissions(users, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    auto refused = runProgram(
        {ZELVO_SITE_PATH, "--data", (dir / "other").string(), "--users-file", users.string(), "--port", "-1"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("chmod 600"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("file:pw"), std::string::npos) << "the error shows a password";

    // Mode 0600 replaces the group-readable one, so the same file is now accepted.
    fs::permissions(users, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // Both sources are used in one start, the second argument being the text for standard input;
    // each must yield its account, again with a colon inside the password.
    start({"--users-file", users.string(), "--users-stdin"}, "stdin@example.com:in:put:pending\n");
    EXPECT_EQ(client("file").login("file@example.com", "file:pw").creator, "approved");
    EXPECT_EQ(client("stdin").login("stdin@example.com", "in:put").creator, "pending");
}
