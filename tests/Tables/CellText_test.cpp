/*
 * Checks how marked-up cell text becomes styled runs and then measured text. A table of inputs
 * goes through the scanner, and the result is compared as a whole list, so text, flags, order and
 * the places where runs split must all match. The later tests go through StyledCellText, where the
 * markers are gone and the styling lives in format ranges over the remaining text. runsOf()
 * reduces those ranges to plain values that can be compared, and the PrintTo overloads give
 * GoogleTest readable output for the values involved.
 */
#include "Tables/MarkdownInlineScanner.h"
#include "Tables/StyledCellText.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

using Segment = MarkdownInlineScanner::Segment;

// Stays outside the unnamed namespace because GoogleTest finds PrintTo through the namespace of
// the printed type. The brackets make blanks at the ends of a run visible: bold "a " prints as ⟦a
// ⟧ bold.
void PrintTo(const Segment &segment, std::ostream *out)
{
    *out << "⟦" << segment.text.toStdString() << "⟧" << (segment.bold ? " bold" : "")
         << (segment.italic ? " italic" : "") << (segment.underline ? " underline" : "");
}

namespace {

// Passes the text alone, so the three flags take the defaults of Segment.
Segment plain(const QString &text)
{
    return Segment{text};
}

// The flags are passed by position and are all bool, so a swapped pair would still compile and
// quietly change what the cases expect.
Segment styled(const QString &text, bool bold, bool italic, bool underline)
{
    return Segment{text, bold, italic, underline};
}

Segment bold(const QString &text)
{
    return styled(text, true, false, false);
}

Segment italic(const QString &text)
{
    return styled(text, false, true, false);
}

// One row of the scanner table: the text as typed and the complete list of runs it must give.
struct ScanCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
    // but letters, digits and underscores.
    const char *name;
    QString text;
    // An empty list expects no run at all, which is not the same as one run with empty text.
    QList<Segment> segments;
};

// Prints the name in place of a dump of the object's bytes. It can live in the unnamed namespace
// because ScanCase does too.
void PrintTo(const ScanCase &row, std::ostream *out)
{
    *out << row.name;
}

class ScanCell : public ::testing::TestWithParam<ScanCase>
{
};

// List equality also compares the number of runs, so two bold neighbours "a" and "b" do not pass
// for one bold "ab".
TEST_P(ScanCell, GivesTheRunsOfTheText)
{
    EXPECT_EQ(MarkdownInlineScanner(GetParam().text).scan(), GetParam().segments);
}

// A marker closes at the first fitting match, and one without a match stays text. In "***x***" the
// first two stars open bold and the first two after x close it, leaving bold "*x" and a plain "*".
// In "**a **b** c**" the pair before b closes the first bold, so b itself is plain. In "*a**b*"
// the star after a is followed by another star and does not fit; the opening star then stays text
// instead of pairing with a later one.
INSTANTIATE_TEST_SUITE_P(
    MarkdownInlineScanner, ScanCell,
    ::testing::Values(
        ScanCase{"empty", QString(), {}}, ScanCase{"plain", QStringLiteral("plain"), {plain(QStringLiteral("plain"))}},
        ScanCase{"bold", QStringLiteral("**bold**"), {bold(QStringLiteral("bold"))}},
        ScanCase{"italic", QStringLiteral("*italic*"), {italic(QStringLiteral("italic"))}},
        ScanCase{"underline", QStringLiteral("++under++"), {styled(QStringLiteral("under"), false, false, true)}},
        ScanCase{"boldBetweenPlain",
                 QStringLiteral("a **b** c"),
                 {plain(QStringLiteral("a ")), bold(QStringLiteral("b")), plain(QStringLiteral(" c"))}},
        ScanCase{
            "italicInsideBoldAddsUp",
            QStringLiteral("**a *b* c**"),
            {bold(QStringLiteral("a ")), styled(QStringLiteral("b"), true, true, false), bold(QStringLiteral(" c"))}},
        ScanCase{"boldInsideUnderline", QStringLiteral("++**x**++"), {styled(QStringLiteral("x"), true, false, true)}},
        ScanCase{"underlineInsideBold", QStringLiteral("**++x++**"), {styled(QStringLiteral("x"), true, false, true)}},
        ScanCase{"allThreeNested",
                 QStringLiteral("++***x***++"),
                 {styled(QStringLiteral("*x"), true, false, true), styled(QStringLiteral("*"), false, false, true)}},
        ScanCase{"threeStarsCloseAtTheFirstPair",
                 QStringLiteral("***x***"),
                 {bold(QStringLiteral("*x")), plain(QStringLiteral("*"))}},
        ScanCase{"closingCutsThroughNestedMarker",
                 QStringLiteral("**a **b** c**"),
                 {bold(QStringLiteral("a ")), plain(QStringLiteral("b")), bold(QStringLiteral(" c"))}},
        ScanCase{"unclosedBold", QStringLiteral("**x"), {plain(QStringLiteral("**x"))}},
        ScanCase{"unclosedItalic", QStringLiteral("*x"), {plain(QStringLiteral("*x"))}},
        ScanCase{"trailingStar", QStringLiteral("x*"), {plain(QStringLiteral("x*"))}},
        ScanCase{"loneBoldMarker", QStringLiteral("**"), {plain(QStringLiteral("**"))}},
        ScanCase{"loneStar", QStringLiteral("*"), {plain(QStringLiteral("*"))}},
        ScanCase{"unclosedUnderline", QStringLiteral("++a"), {plain(QStringLiteral("++a"))}},
        ScanCase{"singlePlusIsNoMarker", QStringLiteral("+a+"), {plain(QStringLiteral("+a+"))}},
        ScanCase{"emptyBoldGivesNothing", QStringLiteral("****"), {}},
        ScanCase{"italicClosingFollowedByStarDoesNotFit",
                 QStringLiteral("*a**b*"),
                 {plain(QStringLiteral("*a*")), italic(QStringLiteral("b"))}},
        ScanCase{"italicInsideAWord",
                 QStringLiteral("a*b*c"),
                 {plain(QStringLiteral("a")), italic(QStringLiteral("b")), plain(QStringLiteral("c"))}},
        ScanCase{"neighbouringBoldRunsStayApart",
                 QStringLiteral("**a****b**"),
                 {bold(QStringLiteral("a")), bold(QStringLiteral("b"))}},
        ScanCase{"italicBlank", QStringLiteral("* *"), {italic(QStringLiteral(" "))}},
        ScanCase{"othersShownAsTyped",
                 QStringLiteral("[a](b) `c` \\*d\\*"),
                 {plain(QStringLiteral("[a](b) `c` \\")), italic(QStringLiteral("d\\"))}},
        // Characters are user-perceived characters: a star carrying a combining mark is no marker, and an emoji
        // made of several code points counts as the one character that must follow an opening marker.
        ScanCase{"starWithCombiningMarkIsNoMarker", QStringLiteral("*a*\u0301"), {plain(QStringLiteral("*a*\u0301"))}},
        ScanCase{"emojiSequenceInsideBold",
                 QStringLiteral("**\U0001F469\u200D\U0001F4BB**"),
                 {bold(QStringLiteral("\U0001F469\u200D\U0001F4BB"))}},
        ScanCase{"combiningMarkAfterOpeningStar", QStringLiteral("*\u0301a*"), {plain(QStringLiteral("*\u0301a*"))}}),
    [](const ::testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

/// One format range of a styled text: where it starts, how long it is, and the three flags it sets.
struct FormatRun
{
    // Counts in the text without markers: in "a **b**" the b is typed at index 4 but its range
    // starts at 2.
    int start;
    // Counted in QString's UTF-16 units, as QTextLayout::FormatRange does.
    int length;
    bool bold;
    bool italic;
    bool underline;

    // Compares member by member, which QList needs for comparing whole lists.
    bool operator==(const FormatRun &other) const = default;
};

void PrintTo(const FormatRun &run, std::ostream *out)
{
    *out << run.start << "+" << run.length << (run.bold ? " bold" : "") << (run.italic ? " italic" : "")
         << (run.underline ? " underline" : "");
}

// Keeps the order in which the ranges are stored, so a test on the result fixes that order too.
// Bold means exactly QFont::Bold; a DemiBold range would come out as not bold.
QList<FormatRun> runsOf(const StyledCellText &styled)
{
    QList<FormatRun> runs;
    for (const QTextLayout::FormatRange &range : styled.formats)
        runs.append(FormatRun{range.start, range.length, range.format.fontWeight() == QFont::Bold,
                              range.format.fontItalic(), range.format.fontUnderline()});
    return runs;
}

// With the markers gone the text is "a b c d *e*", which puts b, c and d at 2, 4 and 6. The three
// stars before e give bold "*e" at 8 with length 2, and the last star at 10 is plain and has no
// range.
TEST(StyledCellText, StylesEachRunOverTheBaseFont)
{
    QFont base;
    base.setPointSize(13);
    const StyledCellText styled = StyledCellText::attributed(QStringLiteral("a **b** *c* ++d++ ***e***"), base);
    EXPECT_EQ(styled.text, QStringLiteral("a b c d *e*"));
    EXPECT_EQ(styled.font, base);
    EXPECT_EQ(runsOf(styled), (QList<FormatRun>{{2, 1, true, false, false},
                                                {4, 1, false, true, false},
                                                {6, 1, false, false, true},
                                                {8, 2, true, false, false}}));
}

// The blank stands in for a cell with nothing typed. "****" is not empty as typed, but scans to no
// runs, so its text stays empty and its height is exactly 0.
TEST(StyledCellText, EmptyCellShowsOneBlankButEmptyBoldShowsNothing)
{
    QFont header;
    // A weight other than the default lets the font comparison below tell the cell's font from a
    // plain QFont.
    header.setWeight(QFont::DemiBold);
    const StyledCellText empty = StyledCellText::forCell(QString(), header);
    EXPECT_EQ(empty.text, QStringLiteral(" "));
    EXPECT_EQ(empty.font, header) << "the blank keeps the cell's own font, so the row keeps one line of it";
    EXPECT_GT(empty.heightFor(100), 0);

    const StyledCellText markersOnly = StyledCellText::forCell(QStringLiteral("****"), header);
    EXPECT_TRUE(markersOnly.text.isEmpty());
    EXPECT_EQ(markersOnly.heightFor(100), 0);
}

TEST(StyledCellText, WrapsWithinTheWidthInsteadOfCuttingTheText)
{
    const StyledCellText styled = StyledCellText::attributed(QStringLiteral("one two three four five six"), QFont());
    // Measures one line with the same font, since the pixel height of a line differs between
    // platforms and no fixed number would hold.
    const qreal oneLine = StyledCellText::forCell(QStringLiteral("x"), QFont()).heightFor(1000);
    EXPECT_EQ(styled.heightFor(1000), oneLine);
    // A width of 30 is too narrow for the six words on one or two lines, so a height below three
    // lines would mean that text was cut.
    EXPECT_GE(styled.heightFor(30), 3 * oneLine);
}

} // namespace
