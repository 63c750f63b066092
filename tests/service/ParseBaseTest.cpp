/*
 * Checks how typed text becomes the base address that a ZelvoAPI is built on, and how a version's
 * page address is formed from such a base. One table pairs typed text with the expected base; a
 * list of refused texts must give nullopt.
 */
#include <gtest/gtest.h>

#include "service/ZelvoAPI.h"

using zelvo::ZelvoAPI;

TEST(ParseBase, AcceptedAddresses)
{
    struct Case {
        const char* typed;
        const char* base;
    };
    const Case cases[] = {
        {"  localhost:3000 \n", "http://localhost:3000"},
        {"127.0.0.1", "http://127.0.0.1"},
        {"https://127.0.0.1:8443/some/path", "https://127.0.0.1:8443"},
        {"example.com", "https://example.com"},
        {"http://example.com", "https://example.com"},
        {"example.com:8080", "https://example.com:8080"},
        {"https://example.com/a/b?c=d#e", "https://example.com"},
        {"http://user:pw@example.com:81/x", "https://example.com:81"},
        {"http://localhost", "http://localhost"},
        {"https://localhost:9", "https://localhost:9"},
        {"\xE3\x80\x80zelvo.example.org\xC2\xA0", "https://zelvo.example.org"},
        {"localhostfoo.example", "https://localhostfoo.example"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZelvoAPI::parseBase(c.typed), std::optional<std::string>(c.base)) << c.typed;
}

TEST(ParseBase, RefusedAddresses)
{
    for (const char* typed :
         {"", "   ", "intranet", "https://intranet/x", "ftp://example.com", "HTTPS://example.com", "example .com",
          "https://", "://example.com", "https://exa mple.com", "https://example.com:99999"})
        EXPECT_EQ(ZelvoAPI::parseBase(typed), std::nullopt) << '"' << typed << '"';
}

// The one place the version's page address is made, for the window and the
// command line alike.
TEST(ParseBase, VersionAddressOnTheAcceptedBase)
{
    EXPECT_EQ(ZelvoAPI("https://tobrin.com").versionAddress("proj1", "ver7"),
              "https://tobrin.com/zelvo/p/proj1?v=ver7");
}
