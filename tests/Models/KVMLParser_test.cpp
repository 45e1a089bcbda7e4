/*
 * Tests how KVMLParser finds fenced table, chart and image blocks and $$ equations in a text, and
 * how it inserts, replaces and removes them. A scan gives lists by kind plus blockRanges ordered
 * by start; the edits take the text and return a new one, so a test can scan or edit the result
 * again. A fenced block can carry its id in its own text, while an equation's id has to be worked
 * out, which is why several tests compare ids across separate scans. Two seeded random tests check
 * range bounds and compare the ranges with an independent reading of the marks.
 */
#include "Models/KVMLParser.h"
#include "platform/Uuid.h"

#include "support/TestSupport.h"

#include <algorithm>
#include <functional>
#include <random>

namespace {
// The cell text goes into the second of two rows, so tests can tell two blocks with the same id
// apart by their content.
QString tableBlock(const QUuid &id, const QString &cell = QStringLiteral("a"))
{
    TableAttachmentModel table = TableAttachmentModel::withSize(2, 1);
    table.id = id;
    table.setCellContent(1, 0, cell);
    return table.kvmlBlock();
}

// The fixed sizes and the fixed UTC time leave the id as the only thing that differs between two
// calls.
ImageAttachmentModel image(const QUuid &id)
{
    return ImageAttachmentModel(id, QStringLiteral("storage-1"), {200, 100}, {400, 200}, {}, 8,
                                QStringLiteral("alt"), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}

ChartAttachmentModel chart(const QUuid &id)
{
    ChartAttachmentModel chart = ChartAttachmentModel::sample();
    // The sample's id is replaced so that a test can look for one it knows.
    chart.id = id;
    return chart;
}

const QUuid idA = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid idB = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
} // namespace

TEST(KVMLParserScan, TextWithoutBlocksYieldsEmptyLists)
{
    // Single backticks and single dollars are ordinary prose to the scan, so the text has both.
    const ParseResult result = KVMLParser::parse(QStringLiteral("# Title\n\nJust prose with `code` and $x$.\n"));
    EXPECT_TRUE(result.tables.isEmpty());
    EXPECT_TRUE(result.charts.isEmpty());
    EXPECT_TRUE(result.images.isEmpty());
    EXPECT_TRUE(result.equations.isEmpty());
    EXPECT_TRUE(result.blockRanges.isEmpty());
}

TEST(KVMLParserScan, FindsEveryKindSortedByStartWithUtf16Positions)
{
    // The emoji is a surrogate pair, so the prefix measures 2 + 1 + 5 + 2 = 10 code units. A count
    // of characters would put the equation at 9 and every later edit one place off.
    const QString prefix = QStringLiteral("😀 intro\n\n");
    const QString table = tableBlock(idA);
    const QString equation = QStringLiteral("$$\nE = mc^2\n$$");
    const QString chartText = chart(idB).kvmlBlock();
    const QString imageText = image(Uuid::random()).kvmlBlock();
    // The image block opens in the middle of a line, after " tail ", which must not keep it from
    // being found.
    const QString text = prefix + equation + QStringLiteral("\n\n") + table + QStringLiteral("\n") + chartText
                         + QStringLiteral(" tail ") + imageText;
    const ParseResult result = KVMLParser::parse(text);

    // An ASSERT, since the checks below index up to the fourth range.
    ASSERT_EQ(result.blockRanges.size(), 4);
    EXPECT_EQ(result.blockRanges[0].type, BlockType::equation);
    EXPECT_EQ(result.blockRanges[0].range, (TextRange{prefix.size(), equation.size()}));
    EXPECT_EQ(prefix.size(), 10) << "the emoji counts two code units";
    EXPECT_EQ(result.blockRanges[1].type, BlockType::table);
    EXPECT_EQ(result.blockRanges[1].id, idA);
    EXPECT_EQ(result.blockRanges[1].range.length, table.size());
    EXPECT_EQ(result.blockRanges[2].type, BlockType::chart);
    EXPECT_EQ(result.blockRanges[2].id, idB);
    EXPECT_EQ(result.blockRanges[3].type, BlockType::image);
    EXPECT_EQ(result.equations.size(), 1);
    EXPECT_EQ(result.equations[0].latex, QStringLiteral("E = mc^2"));
    // The equation's text holds no id, so the range and the equations entry must be given the same
    // one; otherwise a range could not be matched to its equation.
    EXPECT_EQ(result.blockRanges[0].id, result.equations[0].id);
}

// One text and the kinds of block expected in it, in order of their start. An empty list means
// that nothing in the text may count as a block.
struct ScanCase
{
    const char *name;
    QString text;
    QList<BlockType> kinds;
    // GoogleTest finds this overload through the argument's type and prints the name in place of
    // the raw bytes of the row.
    friend void PrintTo(const ScanCase &c, std::ostream *out) { *out << c.name; }
};

class KVMLParserScanCases : public ::testing::TestWithParam<ScanCase>
{
};

TEST_P(KVMLParserScanCases, FindsTheExpectedBlocks)
{
    QList<BlockType> kinds;
    for (const BlockRange &range : KVMLParser::parse(GetParam().text).blockRanges)
        kinds.append(range.type);
    EXPECT_EQ(kinds, GetParam().kinds);
}

// The rows fix how marks pair up. An opening tag is matched as an exact, case-sensitive prefix and
// may stand anywhere in a line; the next three backticks close it, even when they begin another
// fence. Kinds are scanned apart, so a chart's opening fence both ends a table and starts the
// chart, and an equation in a cell has its own range. In "$$x$$$y$$" the first equation ends after
// five characters; the rest, "$y$$", holds one more pair with nothing to close it. Paired marks
// with unusable content, such as a table without rows, give no range.
INSTANTIATE_TEST_SUITE_P(
    , KVMLParserScanCases,
    ::testing::Values(
        ScanCase{"tagInOtherLetterCaseOpensNoBlock",
                 QStringLiteral("```Korvex-Table\n---\nid: x\n---\n| a |\n```"), {}},
        ScanCase{"tagFollowedByLettersStillOpensABlock",
                 QStringLiteral("```korvex-tablesomething\n| a |\n```"), {BlockType::table}},
        ScanCase{"fenceInTheMiddleOfALineOpensABlock",
                 QStringLiteral("text before ```korvex-table\n| a |\n``` after"), {BlockType::table}},
        ScanCase{"emptyEquationIsNoBlock", QStringLiteral("$$ \n\t $$"), {}},
        ScanCase{"singleDollarEquationIsNotScanned", QStringLiteral("$x^2$ and $y$"), {}},
        ScanCase{"tableWithoutRowsIsNoBlock", QStringLiteral("```korvex-table\n---\nid: x\n---\n```"), {}},
        ScanCase{"imageWithoutStorageIdIsNoBlock", QStringLiteral("```korvex-image\n---\nalt: \"x\"\n---\n```"), {}},
        ScanCase{"openingWithoutClosingIsNoBlock", QStringLiteral("```korvex-table\n| a |\n"), {}},
        ScanCase{"openingRunsToTheNextFenceAnywhere",
                 QStringLiteral("```korvex-table\n| a |\n\nprose\n```cpp\ncode\n```"), {BlockType::table}},
        ScanCase{"equationInsideATableCellGivesTwoRanges",
                 QStringLiteral("```korvex-table\n| $$x$$ |\n```"), {BlockType::table, BlockType::equation}},
        ScanCase{"blocksAtTheVeryStartAndEnd", QStringLiteral("$$x$$```korvex-table\n| a |\n```"),
                 {BlockType::equation, BlockType::table}},
        ScanCase{"threeDollarsCloseAtTheFirstPair", QStringLiteral("$$x$$$y$$"), {BlockType::equation}},
        ScanCase{"fourBackticksCloseAtTheFirstThree", QStringLiteral("```korvex-table\n| a |\n````"),
                 {BlockType::table}},
        ScanCase{"closingMustFollowTheOpeningMark", QStringLiteral("$$$ $$x$$"), {BlockType::equation}},
        ScanCase{"chartOpeningInsideATableClosesItAndOpensTheChart",
                 QStringLiteral("```korvex-table\n| a |\n```korvex-chart\n---\ntype: bar\n---\n```"),
                 {BlockType::table, BlockType::chart}},
        ScanCase{"nestedFenceEndsTheOuterBlock",
                 QStringLiteral("```korvex-table\n| a |\n```cpp\nx\n```\n```"), {BlockType::table}},
        ScanCase{"unterminatedEquationAfterABlock", QStringLiteral("$$x$$ and $$y"), {BlockType::equation}},
        ScanCase{"crlfLineBreaks", QStringLiteral("```korvex-table\r\n| a |\r\n```\r\n$$\r\nx\r\n$$"),
                 {BlockType::table, BlockType::equation}}),
    [](const ::testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

TEST(KVMLParserScan, BackticksInACellEndTheTableThere)
{
    // The opening line takes 16 code units, "| one |" with its line feed 8 and "| has " 6, so the
    // closing fence is found at 30 and the range is 33 long. Only "| one |" is left as a row, and
    // the text after the fence belongs to no table.
    const QString text = QStringLiteral("```korvex-table\n| one |\n| has ``` inside |\n| three |\n```");
    const ParseResult result = KVMLParser::parse(text);
    ASSERT_EQ(result.tables.size(), 1);
    EXPECT_EQ(result.tables[0].rowCount(), 1);
    // The search starts at 3 to step over the opening fence, and the added 3 counts the closing
    // backticks into the range.
    EXPECT_EQ(result.blockRanges[0].range.length, text.indexOf(QStringLiteral("```"), 3) + 3);
}

TEST(KVMLParserScan, LocationInsideAnEquationInsideATableFindsTheTable)
{
    // The table covers 6 up to 35 and the equation 24 up to 29, so location 26, the "x", lies in
    // both ranges. The outer block must win. The first and last characters of the text lie outside
    // the table.
    const QString text = QStringLiteral("intro\n```korvex-table\n| $$x$$ |\n```\nend");
    const qint64 insideEquation = text.indexOf(QStringLiteral("x$$"));
    const std::optional<BlockRange> found = KVMLParser::blockRange(insideEquation, text);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->type, BlockType::table);
    EXPECT_FALSE(KVMLParser::blockRange(0, text));
    EXPECT_FALSE(KVMLParser::blockRange(text.size() - 1, text));
}

TEST(KVMLParserEdit, InsertClampsTheLocationAndAddsBlankLines)
{
    const TableAttachmentModel table = TableAttachmentModel::withSize(1, 1);
    const QString block = table.kvmlBlock();
    // A location of -5 counts as 0, and 99 as the text's length of 3. The two line feeds on each
    // side are added even where there is no text beyond them.
    EXPECT_EQ(KVMLParser::insertTable(table, -5, QStringLiteral("abc")),
              QStringLiteral("\n\n") + block + QStringLiteral("\n\nabc"));
    EXPECT_EQ(KVMLParser::insertTable(table, 99, QStringLiteral("abc")),
              QStringLiteral("abc\n\n") + block + QStringLiteral("\n\n"));
    // With false as its second argument the equation is written between single dollars. A scan
    // does not pick up that form, so this insertion cannot be found again as a block.
    EXPECT_EQ(KVMLParser::insertEquation(EquationAttachmentModel(QStringLiteral("x"), false, {}), 1, QStringLiteral("ab")),
              QStringLiteral("a\n\n$x$\n\nb"));
}

// The text on either side of a removed block and what must remain of the two once the block is
// gone.
struct RemovalCase
{
    const char *name;
    QString before;
    QString after;
    QString expected;
    friend void PrintTo(const RemovalCase &c, std::ostream *out) { *out << c.name; }
};

class KVMLParserRemoval : public ::testing::TestWithParam<RemovalCase>
{
};

TEST_P(KVMLParserRemoval, RemovesTheBlockWithAtMostOneLineFeedEachSide)
{
    // The block is the same in each row, so the outcome depends on the surrounding text alone.
    const QString block = tableBlock(idA);
    EXPECT_EQ(KVMLParser::removeBlock(idA, GetParam().before + block + GetParam().after), GetParam().expected);
}

// One line feed goes from each side, but two paragraphs must not run together. With two on each
// side, one and one remain; with one before and two after, none and one remain; with one on each
// side, a single one is kept instead of giving "AB". Only a line feed directly next to the block
// counts: in the carriage return row the one before the block goes, while the text after it starts
// with a carriage return and stays whole.
INSTANTIATE_TEST_SUITE_P(
    , KVMLParserRemoval,
    ::testing::Values(
        RemovalCase{"singleLineFeedEachSideKeepsOneBetweenTheParagraphs", QStringLiteral("A\n"),
                    QStringLiteral("\nB"), QStringLiteral("A\nB")},
        RemovalCase{"twoLineFeedsEachSideLeaveTwo", QStringLiteral("A\n\n"), QStringLiteral("\n\nB"),
                    QStringLiteral("A\n\nB")},
        RemovalCase{"oneBeforeTwoAfter", QStringLiteral("A\n"), QStringLiteral("\n\nB"), QStringLiteral("A\nB")},
        RemovalCase{"blockAtTheStartLosesNothingBefore", QString(), QStringLiteral("\nB"), QStringLiteral("B")},
        RemovalCase{"blockAtTheEnd", QStringLiteral("A\n"), QString(), QStringLiteral("A")},
        RemovalCase{"noLineFeeds", QStringLiteral("A "), QStringLiteral(" B"), QStringLiteral("A  B")},
        RemovalCase{"carriageReturnsStay", QStringLiteral("A\r\n"), QStringLiteral("\r\nB"),
                    QStringLiteral("A\r\r\nB")}),
    [](const ::testing::TestParamInfo<RemovalCase> &info) { return std::string(info.param.name); });

// Removal of an unknown id is silent, whereas an update with an unknown id logs a warning.
TEST(KVMLParserEdit, RemovingAnUnknownIdChangesNothingAndLogsNothing)
{
    LogCapture log;
    const QString text = QStringLiteral("A\n") + tableBlock(idA);
    EXPECT_EQ(KVMLParser::removeBlock(idB, text), text);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(KVMLParserEdit, UpdateReplacesOnlyTheBlockCharacters)
{
    const QString text = QStringLiteral("A\n\n") + tableBlock(idA) + QStringLiteral("\n\nB");
    // The copy keeps the id it was parsed with, and that id is how updateTable finds the block to
    // replace.
    TableAttachmentModel changed = *KVMLParser::table(idA, text);
    changed.setCellContent(1, 0, QStringLiteral("changed"));
    const QString updated = KVMLParser::updateTable(changed, text);
    // The blank lines around the block stay as they were: an update swaps the block's own
    // characters, without the added or dropped line feeds of insert and remove.
    EXPECT_EQ(updated, QStringLiteral("A\n\n") + changed.kvmlBlock() + QStringLiteral("\n\nB"));
    EXPECT_EQ(KVMLParser::table(idA, updated)->cell(1, 0)->content, QStringLiteral("changed"));
}

TEST(KVMLParserEdit, UpdateOfAnUnknownIdLogsOneWarningAndKeepsTheText)
{
    const QString text = QStringLiteral("A\n\n") + chart(idB).kvmlBlock();
    TableAttachmentModel table = TableAttachmentModel::withSize(1, 1);
    table.id = idB; // the chart's id: a table update must not touch the chart
    // Capturing starts after the setup, so the exact comparison below sees what the update logs
    // and nothing earlier.
    LogCapture log;
    EXPECT_EQ(KVMLParser::updateTable(table, text), text);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[KVMLParser] Warning: Table 22222222-2222-4222-8222-222222222222 "
                                                      "not found in text, skipping update")});
}

// Reading, removing and updating must agree on which of two equal ids they mean. If they differed,
// an edit made from the block that was read would land in another one.
TEST(KVMLParserEdit, DuplicateIdsActOnTheFirstBlockOnly)
{
    const QString first = tableBlock(idA, QStringLiteral("first"));
    const QString second = tableBlock(idA, QStringLiteral("second"));
    const QString text = first + QStringLiteral("\n\n") + second;
    EXPECT_EQ(KVMLParser::table(idA, text)->cell(1, 0)->content, QStringLiteral("first"));
    // The first block goes together with one of the two line feeds after it, which leaves one
    // before the second block.
    EXPECT_EQ(KVMLParser::removeBlock(idA, text), QStringLiteral("\n") + second);

    TableAttachmentModel changed = *KVMLParser::table(idA, text);
    changed.setCellContent(1, 0, QStringLiteral("new"));
    EXPECT_EQ(KVMLParser::updateTable(changed, text), changed.kvmlBlock() + QStringLiteral("\n\n") + second);
}

TEST(KVMLParserEdit, AnEquationIdFromOneScanFindsItsBlockInTheNext)
{
    // The first and third equations have the same source, so the source alone cannot tell them
    // apart.
    const QString text = QStringLiteral("$$\na\n$$\n\n$$\nb\n$$\n\n$$\na\n$$");
    const ParseResult first = KVMLParser::parse(text);
    ASSERT_EQ(first.equations.size(), 3);
    EXPECT_NE(first.equations[0].id, first.equations[2].id) << "same source, other position";
    EXPECT_EQ(KVMLParser::parse(text).equations[1].id, first.equations[1].id);

    EquationAttachmentModel edited = first.equations[1];
    edited.latex = QStringLiteral("b + c");
    // The edited equation carries the id from the earlier scan although its source is now
    // different. The update must therefore find the block by the id computed from the old text,
    // not from the new source.
    const QString updated = KVMLParser::updateEquation(edited, text);
    EXPECT_EQ(updated, QStringLiteral("$$\na\n$$\n\n$$\nb + c\n$$\n\n$$\na\n$$"));
    // Editing the middle equation must leave the third one's id valid, or a caller holding it
    // would lose the block after an unrelated change.
    EXPECT_TRUE(KVMLParser::equation(first.equations[2].id, updated));
    EXPECT_EQ(KVMLParser::removeBlock(first.equations[0].id, text), QStringLiteral("\n$$\nb\n$$\n\n$$\na\n$$"));
}

/// An edit of a text with equations, and the equation that must keep its id through it: its index among the
/// equations before and after the edit.
struct EquationIdCase
{
    const char *name;
    QString before;
    qsizetype indexBefore;
    QString after;
    qsizetype indexAfter;
};

void PrintTo(const EquationIdCase &row, std::ostream *out)
{
    *out << row.name;
}

class KVMLParserEquationIds : public ::testing::TestWithParam<EquationIdCase>
{
};

// The two scans share nothing but the texts, so an equal id has to follow from the content. The
// source is compared too, since the right id on the wrong equation would be no use.
TEST_P(KVMLParserEquationIds, AnEquationKeepsItsIdWhenOtherEquationsChangeAroundIt)
{
    const EquationIdCase &row = GetParam();
    const ParseResult before = KVMLParser::parse(row.before);
    const ParseResult after = KVMLParser::parse(row.after);
    // Both indices come from the table, so they are checked before they are used on the lists.
    ASSERT_LT(row.indexBefore, before.equations.size());
    ASSERT_LT(row.indexAfter, after.equations.size());
    EXPECT_EQ(after.equations[row.indexAfter].id, before.equations[row.indexBefore].id);
    EXPECT_EQ(after.equations[row.indexAfter].latex, before.equations[row.indexBefore].latex);
}

// An id made from the offset, or from the index among all equations, would fail here: with "a"
// inserted before it, "b" moves from index 0 to 1 and must keep its id. In the row with two equal
// sources the second "b" goes from index 1 to 2 but is still the second "b". The "Edits" prefix
// also keeps this suite's name apart from the plain TEST of the same suite name below; GoogleTest
// rejects one suite with two fixture classes.
INSTANTIATE_TEST_SUITE_P(
    Edits, KVMLParserEquationIds,
    ::testing::Values(
        EquationIdCase{"OtherEquationInsertedBefore", QStringLiteral("$$\nb\n$$"), 0,
                       QStringLiteral("$$\na\n$$\n\n$$\nb\n$$"), 1},
        EquationIdCase{"OtherEquationRemovedBefore", QStringLiteral("$$\na\n$$\n\n$$\nb\n$$"), 1,
                       QStringLiteral("$$\nb\n$$"), 0},
        EquationIdCase{"EquationBeforeEdited", QStringLiteral("$$\na\n$$\n\n$$\nb\n$$"), 1,
                       QStringLiteral("$$\na + 1\n$$\n\n$$\nb\n$$"), 1},
        EquationIdCase{"SameSourceAddedAfter", QStringLiteral("x $$\nb\n$$"), 0,
                       QStringLiteral("x $$\nb\n$$\n\n$$\nb\n$$"), 0},
        EquationIdCase{"SecondOfSameSourceAfterOtherInserted",
                       QStringLiteral("$$\nb\n$$\n\n$$\nb\n$$"), 1,
                       QStringLiteral("$$\nb\n$$\n\n$$\nc\n$$\n\n$$\nb\n$$"), 2},
        EquationIdCase{"TableInsertedBefore", QStringLiteral("$$\nb\n$$"), 0,
                       tableBlock(idA) + QStringLiteral("\n\n$$\nb\n$$"), 0}),
    [](const ::testing::TestParamInfo<EquationIdCase> &info) { return std::string(info.param.name); });

// The counterpart of the rows above: stable ids must still be unique within one text, even for
// equal sources.
TEST(KVMLParserEquationIds, EquationsWithTheSameSourceGetDifferentIds)
{
    const ParseResult result = KVMLParser::parse(QStringLiteral("$$\nb\n$$\n\n$$\nc\n$$\n\n$$\nb\n$$"));
    ASSERT_EQ(result.equations.size(), 3);
    EXPECT_NE(result.equations[0].id, result.equations[2].id);
    EXPECT_NE(result.equations[0].id, result.equations[1].id);
}

TEST(KVMLParserRobustness, RandomAndTruncatedTextsNeverCrash)
{
    // Fragments are whole marks, header lines, table rows and odd characters, so that random joins
    // often come close to a real block.
    const QStringList fragments{QStringLiteral("```korvex-table"), QStringLiteral("```korvex-chart"),
                                QStringLiteral("```korvex-image"), QStringLiteral("```"), QStringLiteral("$$"),
                                QStringLiteral("---"), QStringLiteral("\n"), QStringLiteral("| a | b |"),
                                QStringLiteral("|---|:-:|"), QStringLiteral("id: ") + Uuid::text(idA),
                                QStringLiteral("type: pie"), QStringLiteral("storage_id: s"), QStringLiteral("x"),
                                QStringLiteral("😀"), QStringLiteral("\r\n"), QStringLiteral("\\|")};
    // The fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 random(20261216);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int parts = int(random() % 24);
        for (int i = 0; i < parts; ++i)
            text += fragments[random() % fragments.size()];
        // The size plus one lets the full length be drawn and avoids a division by zero for an
        // empty text. The cut can fall inside a mark or between the two halves of the emoji.
        text.truncate(qsizetype(random() % (text.size() + 1)));
        const ParseResult result = KVMLParser::parse(text);
        for (const BlockRange &range : result.blockRanges) {
            ASSERT_GE(range.range.location, 0);
            ASSERT_LE(range.range.end(), text.size());
        }
        // The result is dropped, since the point is only that an edit based on an odd block
        // completes.
        if (!result.blockRanges.isEmpty())
            KVMLParser::removeBlock(result.blockRanges.first().id, text);
        // Locations run from -1 to one past the last character. The cast comes before the
        // subtraction so that a draw of 0 gives -1 and not a huge unsigned number.
        KVMLParser::blockRange(qint64(random() % (text.size() + 2)) - 1, text);
    }
}

// Moves the marks one position at a time, so that a mark lying across the border of a search step
// would be missed at some padding and show up here.
TEST(KVMLParserScan, FindsMarksAtEveryOffsetAroundTheSearchChunks)
{
    const QString equation = QStringLiteral("$$x$$");
    const QString table = QStringLiteral("```korvex-table\n| a |\n```");
    for (int padding = 0; padding < 150; ++padding) {
        const QString before(padding, u'.');
        // The gap restarts at 0 every 70 rounds, which varies the distance between the blocks as
        // well as their offsets: at padding 69 the table starts at 69 + 5 + 69 = 143, at padding
        // 70 at 75, right behind the equation.
        const QString between(padding % 70, u' ');
        const QString text = before + equation + between + table;
        SCOPED_TRACE(padding);
        const ParseResult result = KVMLParser::parse(text);
        ASSERT_EQ(result.blockRanges.size(), 2);
        EXPECT_EQ(result.blockRanges[0].range, (TextRange{padding, equation.size()}));
        EXPECT_EQ(result.blockRanges[1].range, (TextRange{text.size() - table.size(), table.size()}));
        // A single dollar at the very end is half a closing mark and must not be taken for a whole
        // one, nor be completed by reading past the end.
        EXPECT_TRUE(KVMLParser::parse(before + QStringLiteral("$$x$")).blockRanges.isEmpty());
    }
}

// Rebuilds the expected ranges in two plain steps, pairing the marks of each kind and then asking
// the model whether the text reads as a block, and compares them with one pass of the parser.
TEST(KVMLParserScan, RangesAreThePairedMarksThatReadAsBlocks)
{
    struct KindMarks
    {
        QString opening;
        QString closing;
        BlockType type;
        // Decides whether a paired stretch of text counts as a block of this kind.
        std::function<bool(const QString &)> reads;
    };
    // Charts accept any content, so a paired chart gives a range even when nothing in it is
    // usable; the other kinds depend on their model reading the text.
    const QList<KindMarks> kinds{
        {QStringLiteral("```korvex-table"), QStringLiteral("```"), BlockType::table,
         [](const QString &block) { return TableAttachmentModel::fromKvmlBlock(block).has_value(); }},
        {QStringLiteral("```korvex-chart"), QStringLiteral("```"), BlockType::chart,
         [](const QString &) { return true; }},
        {QStringLiteral("```korvex-image"), QStringLiteral("```"), BlockType::image,
         [](const QString &block) { return ImageAttachmentModel::fromKvmlBlock(block).has_value(); }},
        {QStringLiteral("$$"), QStringLiteral("$$"), BlockType::equation,
         [](const QString &block) { return EquationAttachmentModel::fromBlockText(block).has_value(); }}};
    // The partial marks can join with their neighbours, as "``" and "`" make a full fence, and so
    // produce marks at places no single fragment has. The long run of prose pushes later marks far
    // along the text.
    const QStringList fragments{QStringLiteral("```korvex-table"),
                                QStringLiteral("```korvex-chart"),
                                QStringLiteral("```korvex-image"),
                                QStringLiteral("```"),
                                QStringLiteral("``"),
                                QStringLiteral("`"),
                                QStringLiteral("$$"),
                                QStringLiteral("$"),
                                QStringLiteral("\n"),
                                QStringLiteral("| a |"),
                                QStringLiteral("storageId: s"),
                                QStringLiteral("x"),
                                QStringLiteral("A longer run of prose without any marks in it, to move the rest."),
                                QStringLiteral("😀")};
    std::mt19937 random(4711);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        for (int parts = int(random() % 30); parts > 0; --parts)
            text += fragments[random() % fragments.size()];
        QList<std::pair<TextRange, BlockType>> expected;
        for (const KindMarks &kind : kinds) {
            // Each kind is paired without regard to the others, which allows expected ranges to
            // overlap or nest.
            for (const TextRange &range : pairedMarks(text, kind.opening, kind.closing)) {
                if (kind.reads(text.mid(range.location, range.length)))
                    expected.append({range, kind.type});
            }
        }
        // The expected ranges were gathered kind by kind, while the parser orders them by start.
        // Two kinds cannot start at the same place, because none of the opening marks is the
        // beginning of another, so sorting by location leaves no ties.
        std::sort(expected.begin(), expected.end(),
                  [](const auto &a, const auto &b) { return a.first.location < b.first.location; });
        QList<std::pair<TextRange, BlockType>> found;
        for (const BlockRange &range : KVMLParser::parse(text).blockRanges)
            found.append({range.range, range.type});
        // Stops at the first differing text and prints it, which is enough to repeat the case
        // alone.
        ASSERT_EQ(found, expected) << text.toStdString();
    }
}
