#include <gtest/gtest.h>

#include "media/UploadChoices.h"

namespace zelvo {
namespace {

TEST(UploadChoices, VersionNameRules)
{
    using Rule = std::string (*)(std::string_view);
    struct {
        Rule rule;
        const char* given;
        const char* expected;
    } cases[] = {
        // The name field: horizontal space trimmed, "video" when blank.
        {uploadName, " \t新片\u3000", "新片"},
        {uploadName, "\u00A0第一版\u202F", "第一版"},
        {uploadName, "  片 名  ", "片 名"}, // spaces inside stay
        {uploadName, " \t\u3000", "video"},
        {uploadName, "", "video"},
        {uploadName, "a\n", "a\n"}, // line breaks are not trimmed
        {uploadName, "\n", "\n"},
        // The name a file starts with: only its last extension goes.
        {nameWithoutExtension, "My Film.mov", "My Film"},
        {nameWithoutExtension, "a.b.MOV", "a.b"},
        {nameWithoutExtension, "clip", "clip"},
        {nameWithoutExtension, ".hidden", ".hidden"}, // a leading dot is no extension
        {nameWithoutExtension, "片.mp4", "片"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rule(c.given), c.expected) << c.given;
}

TEST(UploadChoices, ChosenQualitiesFollowTheOfferedOrderAndDropWhatIsNotOffered)
{
    EXPECT_EQ(chosenQualities({1080, 720, 540}, {2160, 540, 1080}), (std::vector<int>{1080, 540}));
    EXPECT_EQ(chosenQualities({720, 540}, {}), std::vector<int>{});
    EXPECT_EQ(chosenQualities({}, {1080, 720}), std::vector<int>{});
}

} // namespace
} // namespace zelvo
