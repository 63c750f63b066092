#include <gtest/gtest.h>

#include "media/UploadChoices.h"

namespace zelvo {
namespace {

TEST(UploadChoices, NameIsTrimmedOfHorizontalSpaceOnlyAndVideoWhenBlank)
{
    struct {
        const char* typed;
        const char* sent;
    } cases[] = {
        {" \t新片\u3000", "新片"},
        {"\u00A0第一版\u202F", "第一版"},
        {"  片 名  ", "片 名"},   // spaces inside stay
        {" \t\u3000", "video"},
        {"", "video"},
        {"a\n", "a\n"},   // line breaks are not trimmed
        {"\n", "\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uploadName(c.typed), c.sent) << c.typed;
}

TEST(UploadChoices, NameWithoutExtensionDropsOnlyTheLastOne)
{
    struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"My Film.mov", "My Film"},
        {"a.b.MOV", "a.b"},
        {"clip", "clip"},
        {".hidden", ".hidden"},   // a leading dot is no extension
        {"片.mp4", "片"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameWithoutExtension(c.file), c.name) << c.file;
}

TEST(UploadChoices, ChosenQualitiesFollowTheOfferedOrderAndDropWhatIsNotOffered)
{
    EXPECT_EQ(chosenQualities({1080, 720, 540}, {2160, 540, 1080}), (std::vector<int>{1080, 540}));
    EXPECT_EQ(chosenQualities({720, 540}, {}), std::vector<int>{});
    EXPECT_EQ(chosenQualities({}, {1080, 720}), std::vector<int>{});
}

} // namespace
} // namespace zelvo
