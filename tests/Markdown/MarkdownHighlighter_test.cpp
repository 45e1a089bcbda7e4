/*
 * Checks Markdown::highlight, which turns a text into an ordered list of spans. The table test
 * puts the base span before the row's own spans and compares the whole list, so the order of the
 * passes counts as much as the positions: headings, bold, italic, code. Ranges are a start and a
 * length, and they include the marks.
 */
#include "Markdown/MarkdownHighlighter.h"

#include <gtest/gtest.h>

namespace {

using Markdown::HighlightSpan;
using Font = HighlightSpan::Font;

// The default size of 16 has to match the size the table test passes to highlight.
HighlightSpan base(qint64 length, double size = 16)
{
    return HighlightSpan{TextRange{0, length}, Font::system, size, false};
}

struct HighlightCase
{
    const char *name;
    QString text;
    // An empty list still expects the base span, which the test adds itself.
    QList<HighlightSpan> spansAfterBase;
};

// gtest prints a row through this function. The names hold blanks, which test names can't, so the
// tests are numbered by index and the name shows up here.
void PrintTo(const HighlightCase &row, std::ostream *out)
{
    *out << row.name;
}

class MarkdownHighlight : public ::testing::TestWithParam<HighlightCase>
{
};

TEST_P(MarkdownHighlight, GivesTheBaseThenEachPassInOrder)
{
    const HighlightCase &row = GetParam();
    QList<HighlightSpan> expected{base(row.text.size())};
    expected.append(row.spansAfterBase);
    EXPECT_EQ(Markdown::highlight(row.text, 16, true), expected);
}

// In "a **b** c" the bold span starts at 2 and is 5 long, marks included. In the row of seven
// marks the bold spans at 0, 14 and 28 come before the italic ones at 6 and 20, since each pass
// covers the whole text before the next begins.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkdownHighlight,
    ::testing::Values(
        HighlightCase{"level 1 heading", QStringLiteral("# Title\nplain"), {{{0, 7}, Font::boldSystem, 28, false}}},
        HighlightCase{"level 6 heading", QStringLiteral("###### Six"), {{{0, 10}, Font::boldSystem, 18, false}}},
        HighlightCase{"seven marks are no heading", QStringLiteral("####### Seven"), {}},
        HighlightCase{"a mark needs a blank", QStringLiteral("#Tag"), {}},
        HighlightCase{"a blank of another script counts", QStringLiteral("##\u3000Wide"),
                      {{{0, 7}, Font::boldSystem, 26, false}}},
        HighlightCase{"a heading's blank may end the line, as in ICU", QStringLiteral("#\nnext"),
                      {{{0, 6}, Font::boldSystem, 28, false}}},
        HighlightCase{"bold, italic and code", QStringLiteral("a **b** c *d* e `f` g"),
                      {{{2, 5}, Font::boldSystem, 16, false},
                       {{10, 3}, Font::italicSystem, 16, false},
                       {{16, 3}, Font::monospaced, 16, true}}},
        HighlightCase{"bold inside a heading comes after it", QStringLiteral("## A **b**"),
                      {{{0, 10}, Font::boldSystem, 26, false}, {{5, 5}, Font::boldSystem, 16, false}}},
        HighlightCase{"the seven marks of one line", QStringLiteral("**a** *b* `c` **d** *e* `f` **g**"),
                      {{{0, 5}, Font::boldSystem, 16, false},
                       {{14, 5}, Font::boldSystem, 16, false},
                       {{28, 5}, Font::boldSystem, 16, false},
                       {{6, 3}, Font::italicSystem, 16, false},
                       {{20, 3}, Font::italicSystem, 16, false},
                       {{10, 3}, Font::monospaced, 16, true},
                       {{24, 3}, Font::monospaced, 16, true}}},
        HighlightCase{"italic spans lines, bold does not", QStringLiteral("*a\nb* **c\nd**"),
                      {{{0, 5}, Font::italicSystem, 16, false}}},
        HighlightCase{"a lone surrogate keeps every position", QStringLiteral("\xD800 **b**"),
                      {{{2, 5}, Font::boldSystem, 16, false}}}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(MarkdownHighlight, HeadingSizesFollowTheBaseSize)
{
    const auto spans = Markdown::highlight(QStringLiteral("# a\n## b\n### c\n#### d\n##### e\n###### f"), 16, true);
    QList<double> sizes;
    // Index 0 is the base span, so the headings start at 1.
    for (qsizetype i = 1; i < spans.size(); ++i)
        sizes.append(spans[i].pointSize);
    EXPECT_EQ(sizes, (QList<double>{28, 26, 24, 22, 20, 18}));
    // The heading's surplus is added, not scaled: 16 gives 28 and 12 gives 24, where a factor
    // would give 21.
    EXPECT_EQ(Markdown::highlight(QStringLiteral("# a"), 12, true).last().pointSize, 24);
}

// Disabled means an empty list, without even the base span.
TEST(MarkdownHighlight, NothingWhenDisabled)
{
    EXPECT_TRUE(Markdown::highlight(QStringLiteral("# a **b**"), 16, false).isEmpty());
}

} // namespace
