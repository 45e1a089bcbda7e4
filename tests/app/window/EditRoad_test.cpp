/*
 * Checks three EditRoad text functions against tables of cases: finding a document's title in its
 * text, finding the range of a placeholder title, and cutting a selection out of a text. The first
 * two tables run as parameterized tests, one per row, and the third is a loop in a single test.
 * They need no application state, since a text, with a range in the last one, is the whole input.
 */
#include "app/window/EditRoad.h"

#include "support/TestSupport.h"

#include <vector>

namespace {
struct TitleCase
{
    const char *name;
    QString text;
    // Holds std::nullopt where the text names no title; a heading with only blanks after its
    // number sign counts as that too, not as an empty title.
    std::optional<QString> title;
    // GoogleTest finds this overload through the argument's type and prints the readable name on
    // failure. The test names use the row index instead, because these names contain spaces, which
    // GoogleTest does not accept there.
    friend void PrintTo(const TitleCase &c, std::ostream *out) { *out << c.name; }
};

class TitleFromText : public ::testing::TestWithParam<TitleCase>
{
};

TEST_P(TitleFromText, OnlyALevelOneHeadingOnTheFirstNonBlankLineNamesTheDocument)
{
    EXPECT_EQ(EditRoad::titleFromText(GetParam().text), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleFromText,
    ::testing::ValuesIn(std::vector<TitleCase>{
        {"heading", QStringLiteral("# Trip notes\nbody"), QStringLiteral("Trip notes")},
        {"heading trimmed", QStringLiteral("#   Trip notes \t\nbody"), QStringLiteral("Trip notes")},
        {"blank and space-only lines skipped", QStringLiteral("\n  \n\t\n# Plan"), QStringLiteral("Plan")},
        {"number sign inside the title stays", QStringLiteral("# Issue # 4"), QStringLiteral("Issue # 4")},
        {"carriage returns end lines too", QStringLiteral("\r\n# Plan\r\nbody"), QStringLiteral("Plan")},
        {"level-two heading", QStringLiteral("## Plan"), std::nullopt},
        {"plain first line", QStringLiteral("Plan\n# Later heading"), std::nullopt},
        {"heading without words", QStringLiteral("#    \nbody"), std::nullopt},
        {"spaces before the heading", QStringLiteral("  # Plan"), std::nullopt},
        {"number sign without blank", QStringLiteral("#Plan"), std::nullopt},
        {"empty text", QString(), std::nullopt},
        {"only blank lines", QStringLiteral("\n \n\t"), std::nullopt},
    }),
    [](const auto &info) { return std::to_string(info.index); });

struct UntitledCase
{
    const char *name;
    QString text;
    std::optional<TextRange> range;
    friend void PrintTo(const UntitledCase &c, std::ostream *out) { *out << c.name; }
};

class UntitledTitleRange : public ::testing::TestWithParam<UntitledCase>
{
};

TEST_P(UntitledTitleRange, CoversTheRestOfAnUntitledFirstLine)
{
    EXPECT_EQ(EditRoad::untitledTitleRange(GetParam().text), GetParam().range);
}

// A range is a start and a length. In "# Untitled 3" it starts at 2, after the number sign and the
// space, and its 10 characters take in the number but not the line break. Unlike titleFromText, a
// blank first line is not skipped.
INSTANTIATE_TEST_SUITE_P(Cases, UntitledTitleRange,
                         ::testing::ValuesIn(std::vector<UntitledCase>{
                             {"numbered, more lines", QStringLiteral("# Untitled 3\nbody"), TextRange{2, 10}},
                             {"alone", QStringLiteral("# Untitled"), TextRange{2, 8}},
                             {"another heading", QStringLiteral("# Notes\n# Untitled"), std::nullopt},
                             {"level-two heading", QStringLiteral("## Untitled"), std::nullopt},
                             {"not at the start", QStringLiteral("\n# Untitled"), std::nullopt},
                         }),
                         [](const auto &info) { return std::to_string(info.index); });

TEST(SelectedText, IsTheCoveredTextCutAtTheEndAndEmptyForAnyRangeOutsideIt)
{
    // The text is 7 characters long, so {4, 50} is cut to the 3 that remain, while {7, 2} starts
    // right at the end and gives nothing.
    const QString text = QStringLiteral("one two");
    const struct
    {
        std::optional<TextRange> range;
        QString selected;
    } cases[] = {
        {TextRange{4, 3}, QStringLiteral("two")},
        {TextRange{4, 50}, QStringLiteral("two")},
        {TextRange{4, 0}, QString()},
        {TextRange{7, 2}, QString()},
        {TextRange{-1, 3}, QString()},
        {std::nullopt, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EditRoad::selectedText(text, c.range), c.selected);
}
} // namespace
