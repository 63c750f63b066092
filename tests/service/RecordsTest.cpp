/*
 * Feeds small JSON texts through decode<T> and checks which become records and which raise
 * DecodeError. The cases fix how strict decoding is: unknown keys are ignored, while a wrong type
 * or a missing required field is refused. Optional fields and lists get cases of their own.
 */
#include <gtest/gtest.h>

#include "service/Records.h"

using namespace zelvo;
using nlohmann::json;

// The integer 25 is taken as 25.0, but the text "25" is not converted. The key "extra" shows that
// a reply may carry fields the record doesn't hold.
TEST(Records, ProjectTakesIntegralFpsAndRefusesTextOrMissingFps)
{
    EXPECT_EQ(decode<Project>(json::parse(R"({"id":"p1","title":"短片","fps":25,"extra":[1]})")),
              (Project{"p1", "短片", 25.0}));
    EXPECT_DOUBLE_EQ(decode<Project>(json::parse(R"({"id":"p","title":"t","fps":23.976})")).fps, 23.976);
    EXPECT_THROW(decode<Project>(json::parse(R"({"id":"p","title":"t","fps":"25"})")), DecodeError);
    EXPECT_THROW(decode<Project>(json::parse(R"({"id":"p","title":"t"})")), DecodeError);
    EXPECT_THROW(decode<Project>(json::parse(R"({"id":7,"title":"t","fps":25})")), DecodeError);
    EXPECT_THROW(decode<Project>(json::parse(R"({"id":"p","title":null,"fps":25})")), DecodeError);
}

// A missing creator and a null one both read as nullopt. Any text is kept as it came, but only the
// exact, case-sensitive "approved" makes isCreator() true; a number is refused rather than treated
// as absent.
TEST(Records, AccountCreatorStatus)
{
    struct Case {
        const char* body;
        std::optional<std::string> creator;
        bool isCreator;
    };
    const Case cases[] = {
        {R"({"id":"u","email":"a@b.c","name":"阿明"})", std::nullopt, false},
        {R"({"id":"u","email":"a@b.c","name":"阿明","creator":null})", std::nullopt, false},
        {R"({"id":"u","email":"a@b.c","name":"阿明","creator":"approved"})", "approved", true},
        {R"({"id":"u","email":"a@b.c","name":"阿明","creator":"Approved"})", "Approved", false},
        {R"({"id":"u","email":"a@b.c","name":"阿明","creator":"pending"})", "pending", false},
    };
    for (const Case& c : cases) {
        Account a = decode<Account>(json::parse(c.body));
        EXPECT_EQ(a.creator, c.creator) << c.body;
        EXPECT_EQ(a.isCreator(), c.isCreator) << c.body;
    }
    EXPECT_THROW(decode<Account>(json::parse(R"({"id":"u","email":"a@b.c","name":"n","creator":1})")), DecodeError);
}

TEST(Records, UploadStartAndPartDone)
{
    UploadStart s = decode<UploadStart>(json::parse(R"({"versionId":null,"uploadId":"up","partSize":8388608})"));
    EXPECT_EQ(s.versionId, std::nullopt);
    EXPECT_EQ(s.partSize, 8388608);
    EXPECT_THROW(decode<UploadStart>(json::parse(R"({"versionId":"v","uploadId":"up"})")), DecodeError);
    EXPECT_THROW(decode<UploadStart>(json::parse(R"({"uploadId":"up","partSize":"8"})")), DecodeError);
    EXPECT_THROW(decode<UploadStart>(json::parse(R"({"uploadId":"up","partSize":1.5})")), DecodeError);

    EXPECT_EQ(decode<PartDone>(json::parse(R"({"partNumber":3,"etag":"e3","size":9})")), (PartDone{3, "e3"}));
    EXPECT_THROW(decode<PartDone>(json::parse(R"({"partNumber":"3","etag":"e3"})")), DecodeError);
    EXPECT_THROW(decode<PartDone>(json::parse(R"({"partNumber":1})")), DecodeError);
    // This number is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one; it must
    // be refused, not wrapped round to -1.
    EXPECT_THROW(decode<PartDone>(json::parse(R"({"partNumber":18446744073709551615,"etag":"e"})")), DecodeError);
}

// The JSON null leaves the optional empty, while the other bodies only have to decode without
// throwing, whatever their shape.
TEST(Records, OkAcceptsAnythingAndOptionalReadsNull)
{
    for (const char* body : {"{}", R"({"ok":true})", "[1,2]", "null", "3"})
        EXPECT_NO_THROW(decode<std::optional<OK>>(json::parse(body))) << body;
    EXPECT_EQ(decode<std::optional<OK>>(json::parse("null")).has_value(), false);
}

TEST(Records, ListsFailWholeOnOneBadElement)
{
    EXPECT_TRUE(decode<std::vector<Project>>(json::parse("[]")).empty());
    EXPECT_THROW(decode<std::vector<Project>>(json::parse(R"({"id":"p"})")), DecodeError);
    // The first element is valid and the second lacks title and fps. The good one isn't returned
    // alone: the whole list throws.
    EXPECT_THROW(decode<std::vector<Project>>(json::parse(R"([{"id":"p","title":"t","fps":24},{"id":"q"}])")),
                 DecodeError);
}
