/*
 * Checks that an edit which would cut into a table or equation block is replaced by one that
 * removes the block whole, and that other edits go ahead. A case marks the proposed range in a
 * text; the guard answers with another edit or with nothing, and whichever edit applies is carried
 * out and compared, caret included. Named cases cover the rules for line feeds, typing and several
 * blocks. A final test then tries each possible deletion in one text and uses the parser to
 * confirm that no part of a block is left behind.
 */
#include "app/editor/BlockGuard.h"

#include "Models/KVMLParser.h"

#include "MarkedText.h"
#include "support/TestSupport.h"

namespace {
// A fixed id makes two builds of the same table equal as text. Cases expand the input and the
// expected text separately, and the last test compares blocks by their text, so both depend on it.
const QUuid tableId = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QString opening = QStringLiteral("```korvex-table");
const QString fence = QStringLiteral("```");

QString tableBlock(const QString &cell = QStringLiteral("a"))
{
    TableAttachmentModel table = TableAttachmentModel::withSize(2, 1);
    table.id = tableId;
    table.setCellContent(1, 0, cell);
    return table.kvmlBlock();
}

/// The table block between its opening and closing fences, so that a case can put marks inside them.
QString tableBody()
{
    // Putting the opening, this body and the fence together gives the table block again. A case
    // such as "```korvex-table{body}``«`»" can therefore mark the last backtick of a real block.
    const QString block = tableBlock();
    return block.mid(opening.size(), block.size() - opening.size() - fence.size());
}

QString expanded(QString text)
{
    // Takes the text by value because replace() works in place. Input and expected text both pass
    // through here, so they hold the same table.
    return text.replace(QStringLiteral("{T}"), tableBlock()).replace(QStringLiteral("{body}"), tableBody());
}

/// Occurrences that do not overlap, as the block scanner finds its marks: two blocks brought side by side
/// make "``````", which holds two fences, not four.
qsizetype marks(const QString &text, const QString &mark)
{
    qsizetype found = 0;
    for (qsizetype at = text.indexOf(mark); at >= 0; at = text.indexOf(mark, at + mark.size()))
        ++found;
    return found;
}

/// The text of the edit that happens: the guard's deletion, or else the proposed change itself.
TextEdit madeEdit(const QString &text, const TextEdit &proposed)
{
    return BlockGuard::insteadOf(text, proposed).value_or(proposed);
}

struct GuardCase
{
    const char *name;
    /// The text with the proposed range between « and »; {T} stands for a whole table block, {body} for a
    /// table block without its opening "```korvex-table" and closing "```".
    QString marked;
    QString replacement;
    /// The text afterwards with the caret at ‸.
    QString expected;
    // GoogleTest finds this function by argument lookup and prints the name of a failing case
    // instead of its raw bytes.
    friend void PrintTo(const GuardCase &c, std::ostream *out) { *out << c.name; }
};

class BlockGuardCases : public ::testing::TestWithParam<GuardCase>
{
};

TEST_P(BlockGuardCases, MakesTheExpectedEdit)
{
    // The placeholders are expanded before the marks are read, so the range counts positions in
    // the full text and not in the short form of the case.
    const auto [text, range] = MarkedText::of(expanded(GetParam().marked));
    const TextEdit proposed{range, GetParam().replacement};
    const std::optional<TextEdit> instead = BlockGuard::insteadOf(text, proposed);

    // No answer from the guard means that the proposed edit stands.
    const TextEdit made = instead.value_or(proposed);
    QString result = made.appliedTo(text);
    // The caret position refers to the text after the edit, so its mark is inserted last. Inserted
    // any earlier, it would shift the positions the edit relies on.
    result.insert(made.caretAfter(), u'‸');
    EXPECT_EQ(result, expanded(GetParam().expected));
}

// A deletion that covers part of a block takes the whole block and one line feed on each side
// where there is one: "Intro\n\n{T}\n\nNext" becomes "Intro\n\nNext" with the caret between the
// two line feeds. If the range also covers text outside a single block, that text stays, but
// between two cut blocks everything goes. A range that holds blocks whole is an ordinary deletion.
// Text typed right after a closing mark gets a line feed in front, because a fence with text
// behind it on its line closes no block.
INSTANTIATE_TEST_SUITE_P(
    , BlockGuardCases,
    ::testing::Values(
        GuardCase{"deletionOutsideBlocksGoesAhead", QStringLiteral("ab«c»d\n\n{T}"), {},
                  QStringLiteral("ab‸d\n\n{T}")},
        GuardCase{"backspaceAfterClosingFenceRemovesBlockAndOneLineFeedEachSide",
                  QStringLiteral("Intro\n\n```korvex-table{body}``«`»\n\nNext"), {}, QStringLiteral("Intro\n‸\nNext")},
        GuardCase{"forwardDeleteAtOpeningFenceRemovesBlock", QStringLiteral("Intro\n\n«`»``korvex-table{body}```"),
                  {}, QStringLiteral("Intro\n‸")},
        GuardCase{"exactlyTheBlockIsAnOrdinaryDeletion", QStringLiteral("Intro\n\n«{T}»\n\nNext"), {},
                  QStringLiteral("Intro\n\n‸\n\nNext")},
        GuardCase{"paragraphIntoBlockRemovesOnlyTheBlock",
                  QStringLiteral("Intro te«xt\n\n```kor»vex-table{body}```\n\nNext"), {},
                  QStringLiteral("Intro text\n‸\nNext")},
        GuardCase{"blockAtStartLosesOnlyTheLineFeedAfterIt",
                  QStringLiteral("```kor«vex»-table{body}```\n\nNext"), {}, QStringLiteral("‸\nNext")},
        GuardCase{"blockAtEndLosesOnlyTheLineFeedBeforeIt", QStringLiteral("Intro\n\n```korvex-table{body}`«``»"),
                  {}, QStringLiteral("Intro\n‸")},
        GuardCase{"lineFeedRightAfterABlockIsNotPartOfIt", QStringLiteral("{T}«\n»\nNext"), {},
                  QStringLiteral("{T}‸\nNext")},
        GuardCase{"emojiRightBeforeABlockIsDeletedAlone", QStringLiteral("«😀»{T}"), {},
                  QStringLiteral("‸{T}")},
        GuardCase{"positionsCountEmojiAsTwoUnits", QStringLiteral("😀😀\n\n```korvex-table{body}``«`»\n\n😀"), {},
                  QStringLiteral("😀😀\n‸\n😀")},
        GuardCase{"typingOverPartOfABlockIsNotIntercepted",
                  QStringLiteral("Intro te«xt\n\n```kor»vex-table{body}```"), QStringLiteral("x"),
                  QStringLiteral("Intro tex‸vex-table{body}```")},
        GuardCase{"typingRightAfterAClosingFenceStartsANewLine", QStringLiteral("{T}«»\n\nNext"),
                  QStringLiteral("after"), QStringLiteral("{T}\nafter‸\n\nNext")},
        GuardCase{"typingAfterAFenceAtTheEndOfTheTextStartsANewLine", QStringLiteral("Intro\n\n{T}«»"),
                  QStringLiteral("x"), QStringLiteral("Intro\n\n{T}\nx‸")},
        GuardCase{"typingRightAfterAClosingEquationMarkStartsANewLine", QStringLiteral("$$\nx\n$$«»"),
                  QStringLiteral("y"), QStringLiteral("$$\nx\n$$\ny‸")},
        GuardCase{"aLineFeedAfterAClosingFenceGoesAhead", QStringLiteral("{T}«»"), QStringLiteral("\nx"),
                  QStringLiteral("{T}\nx‸")},
        GuardCase{"typingOnTheLineAfterABlockGoesAhead", QStringLiteral("{T}\n«»"), QStringLiteral("x"),
                  QStringLiteral("{T}\nx‸")},
        GuardCase{"typingAfterAFenceTheReaderRefusesGoesAhead", QStringLiteral("```korvex-table\nnot a table\n```«»"),
                  QStringLiteral("x"), QStringLiteral("```korvex-table\nnot a table\n```x‸")},
        GuardCase{"typingOverTheLineFeedAfterAFenceKeepsALineFeed", QStringLiteral("{T}«\n»Next"),
                  QStringLiteral("x"), QStringLiteral("{T}\nx‸Next")},
        GuardCase{"aFenceWithTextAfterItOnItsLineClosesNoBlock",
                  QStringLiteral("```korvex-table{body}``«`»after\n\nNext"), {},
                  QStringLiteral("```korvex-table{body}``‸after\n\nNext")},
        GuardCase{"selectAllRemovesEveryBlockAndAllText",
                  QStringLiteral("«Intro\n\n{T}\n\nMiddle\n\n$$\nx\n$$\n\nEnd»"), {}, QStringLiteral("‸")},
        GuardCase{"aWholeBlockInsideTheSelectionGoesWithIt", QStringLiteral("Be«fore\n\n{T}\n\nAf»ter"), {},
                  QStringLiteral("Be‸ter")},
        GuardCase{"cutIntoTwoBlocksTakesBothWholeAndTheTextBetween",
                  QStringLiteral("Intro\n\n```korv«ex-table{body}```\n\nMiddle\n\n$$\nx»\n$$\n\nEnd"), {},
                  QStringLiteral("Intro\n‸\nEnd")},
        GuardCase{"fromAParagraphAcrossABlockIntoAnotherKeepsTheLineBreaksAfter",
                  QStringLiteral("In«tro\n\n{T}\n\nMiddle\n\n$$\nx»\n$$\n\nEnd"), {},
                  QStringLiteral("In‸\n\nEnd")},
        GuardCase{"cutIntoMarksTheReaderRefusesIsAnOrdinaryEdit",
                  QStringLiteral("Intro\n\n```korvex-table\nno«t» a table\n```"), {},
                  QStringLiteral("Intro\n\n```korvex-table\nno‸ a table\n```")},
        GuardCase{"cutIntoTwoEquationsAtTheEdgesOfTheText", QStringLiteral("$$\n«x\n$$\n\n$$\nx»\n$$"), {},
                  QStringLiteral("‸")}),
    [](const ::testing::TestParamInfo<GuardCase> &info) { return std::string(info.param.name); });

TEST(BlockGuard, DeletionInsideAnEquationInATableCellRemovesTheTable)
{
    const QString table = tableBlock(QStringLiteral("$$x$$"));
    const QString text = QStringLiteral("Intro\n\n") + table + QStringLiteral("\n\nNext");
    ASSERT_EQ(KVMLParser::parse(text).blockRanges.size(), 2) << "the table and the equation in its cell";
    // Skips the two dollar signs, so the range covers just the x. That spot lies in the equation
    // and also in the table around it, and the outer block has to be the one removed.
    const qint64 x = text.indexOf(QStringLiteral("$$x$$")) + 2;

    const std::optional<TextEdit> instead = BlockGuard::insteadOf(text, {{x, 1}, {}});

    ASSERT_TRUE(instead);
    EXPECT_EQ(instead->appliedTo(text), QStringLiteral("Intro\n\nNext"));
}

/// Every deletion in a text with tables and equations leaves only whole blocks: no opening without its
/// closing fence, no stray fence and no block text that was not there before.
TEST(BlockGuard, NoDeletionLeavesPartOfABlock)
{
    const QString first = tableBlock();
    const QString equation = QStringLiteral("$$\nx\n$$");
    const QString second = tableBlock(QStringLiteral("b"));
    // The emoji takes two UTF-16 units, so some ranges begin or end in its middle. The blocks
    // stand apart by a single line feed, a short line or a blank line, so deletions can bring two
    // of them close together. The second table holds "b" and can thus be told from the first.
    const QString text = QStringLiteral("😀 A\n\n") + first + QStringLiteral("\nB\n") + equation
                         + QStringLiteral("\n\n") + second + QStringLiteral("\nC");
    const QStringList wholeBlocks{first, equation, second};

    // Goes through each non-empty range, from one unit up to the whole text. The number of ranges
    // grows with the square of the length and each one is parsed anew, so the text should stay
    // short.
    for (qint64 start = 0; start < text.size(); ++start) {
        for (qint64 end = start + 1; end <= text.size(); ++end) {
            const QString result = madeEdit(text, {{start, end - start}, {}}).appliedTo(text);
            const ParseResult parsed = KVMLParser::parse(result);
            QStringList remaining;
            for (const BlockRange &block : parsed.blockRanges)
                remaining.append(result.mid(block.range.location, block.range.length));
            // A block that remains must equal one of the three originals. This catches the start
            // of one table joined to the end of another, which the parser could accept as a valid
            // block.
            for (const QString &block : remaining)
                ASSERT_TRUE(wholeBlocks.contains(block)) << "deleting " << start << ".." << end;
            // A whole table has two fences and a whole equation two "$$" marks. The parser reports
            // just complete blocks, so a higher count in the text reveals a stray mark that it
            // passed over.
            ASSERT_EQ(marks(result, fence), 2 * parsed.tables.size()) << "deleting " << start << ".." << end;
            ASSERT_EQ(marks(result, QStringLiteral("$$")), 2 * parsed.equations.size())
                << "deleting " << start << ".." << end;
        }
    }
}
} // namespace
