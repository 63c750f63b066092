#include <sys/stat.h>

#include "ApiFixture.h"

using namespace zelvo;
using namespace zelvo::test;

namespace {

class AccountCalls : public ApiTest {};

constexpr const char* kAccount = R"({"id":"u1","email":"a@example.com","name":"阿明","creator":"approved"})";

} // namespace

TEST_F(AccountCalls, MeVariants)
{
    server.queue("GET", "/api/zelvo/account/me", Reply::json(200, R"({"user":null})"));
    server.queue("GET", "/api/zelvo/account/me", Reply::json(200, R"({})"));
    server.queue("GET", "/api/zelvo/account/me", Reply::json(200, std::string(R"({"user":)") + kAccount + "}"));
    server.queue("GET", "/api/zelvo/account/me", Reply::json(401, R"({"error":"登录已过期"})"));
    EXPECT_EQ(api.me(), std::nullopt);
    EXPECT_EQ(api.me(), std::nullopt);
    std::optional<Account> a = api.me();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "阿明");
    EXPECT_TRUE(a->isCreator());
    try {
        (void)api.me();
        FAIL();
    } catch (const APIError& e) {
        EXPECT_EQ(e.status(), 401);
    }
}

TEST_F(AccountCalls, LoginSendsExactlyTwoKeysAndRefusalCarriesSiteText)
{
    server.queue("POST", "/api/zelvo/account/login", Reply::json(200, kAccount));
    server.queue("POST", "/api/zelvo/account/login", Reply::json(401, R"({"error":"邮箱或密码不对"})"));
    EXPECT_EQ(api.login("a@example.com", " pw ").email, "a@example.com");
    Recorded r = server.last();
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(r.body), (nlohmann::json{{"email", "a@example.com"}, {"password", " pw "}}));
    try {
        (void)api.login("a@example.com", "wrong");
        FAIL();
    } catch (const APIError& e) {
        EXPECT_EQ(e.status(), 401);
        EXPECT_STREQ(e.what(), "邮箱或密码不对");
    }
}

TEST_F(AccountCalls, LogoutNeverFails)
{
    server.queue("POST", "/api/zelvo/account/logout", Reply{500, "", ""});
    EXPECT_NO_THROW(api.logout());
    Recorded r = server.last();
    EXPECT_EQ(r.path, "/api/zelvo/account/logout");
    EXPECT_FALSE(r.has("content-type"));
    EXPECT_TRUE(r.body.empty());

    server.queue("POST", "/api/zelvo/account/logout", Reply::text(200, "<html>"));
    EXPECT_NO_THROW(api.logout());
    EXPECT_NO_THROW(client("http://127.0.0.1:" + std::to_string(closedPort())).logout());
}

TEST_F(AccountCalls, ProjectsListOrEmptyOrWrongShape)
{
    server.queue("GET", "/api/zelvo/projects",
                 Reply::json(200, R"([{"id":"b","title":"二","fps":24},{"id":"a","title":"一","fps":25}])"));
    server.queue("GET", "/api/zelvo/projects", Reply::json(200, "[]"));
    server.queue("GET", "/api/zelvo/projects", Reply::json(200, R"({"projects":[]})"));
    std::vector<Project> list = api.projects();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "b");
    EXPECT_TRUE(api.projects().empty());
    EXPECT_THROW((void)api.projects(), DecodeError);
}

TEST_F(AccountCalls, SignInSurvivesARestartThroughTheCookieJar)
{
    server.on("POST", "/api/zelvo/account/login", [](const Recorded&) {
        Reply r = Reply::json(200, kAccount);
        r.headers.push_back({"Set-Cookie", "zsession=s3cr3t; Path=/; Max-Age=86400; HttpOnly"});
        r.headers.push_back({"Set-Cookie", "ztemp=gone; Path=/; HttpOnly"});
        return r;
    });
    server.on("GET", "/api/zelvo/account/me", Reply::json(200, R"({"user":null})"));

    {
        ZelvoAPI first = client(server.base());
        (void)first.login("a@example.com", "pw");
        (void)first.me();
        std::string cookie = server.last().header("cookie");
        EXPECT_NE(cookie.find("zsession=s3cr3t"), std::string::npos);
        EXPECT_NE(cookie.find("ztemp=gone"), std::string::npos);
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "cookies.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);

    ZelvoAPI second = client(server.base()); // a new store read from the same jar
    (void)second.me();
    std::string cookie = server.last().header("cookie");
    EXPECT_NE(cookie.find("zsession=s3cr3t"), std::string::npos);
    EXPECT_EQ(cookie.find("ztemp"), std::string::npos); // session-only cookie ended with the process
}
