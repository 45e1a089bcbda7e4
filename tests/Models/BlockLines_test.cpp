/*
 * Checks how BlockLines splits lines, trims blanks, drops quotes and reads ids. Splitting is
 * compared with lists written out by hand and then tried at each position of a longer line. Ids
 * have no expected values of their own: the result is compared with that of Uuid::parse, so both
 * readers have to agree on what they reject as well as on what they accept.
 */
#include "Models/BlockLines.h"

#include "platform/Uuid.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <random>

namespace {

// Copies each line into a QString, so the result does not depend on the viewed text staying alive.
QStringList linesOf(QStringView text)
{
    QStringList lines;
    for (QStringView line : BlockLines::Lines(text))
        lines.append(line.toString());
    return lines;
}

struct LinesRow
{
    const char *name;
    QString text;
    QStringList lines;
};

void PrintTo(const LinesRow &row, std::ostream *out)
{
    *out << row.name;
}

class BlockLinesSplit : public ::testing::TestWithParam<LinesRow>
{
};

TEST_P(BlockLinesSplit, CutsAtEveryNewline)
{
    EXPECT_EQ(linesOf(GetParam().text), GetParam().lines);
}

// There is at least one line: a null or empty text gives one empty line, and a newline at the end
// is followed by another. CR and LF count as a newline each, so "a\r\nb" gives "a", an empty line
// and "b".
INSTANTIATE_TEST_SUITE_P(
    BlockLines, BlockLinesSplit,
    ::testing::Values(LinesRow{"nullText", QString(), {""}}, LinesRow{"emptyText", QStringLiteral(""), {""}},
                      LinesRow{"oneLine", QStringLiteral("abc"), {"abc"}},
                      LinesRow{"trailingLineFeed", QStringLiteral("a\n"), {"a", ""}},
                      LinesRow{"crLfLeavesAnEmptyLine", QStringLiteral("a\r\nb"), {"a", "", "b"}},
                      LinesRow{"everyNewline",
                               QStringLiteral("a\nb\u000bc\u000cd\re\u0085f\u2028g\u2029h"),
                               {"a", "b", "c", "d", "e", "f", "g", "h"}},
                      LinesRow{"nearMissesAreNoNewlines",
                               QStringLiteral("a\tb\u000ec\u0084d\u0086e\u2027f\u202ag"),
                               {"a\tb\u000ec\u0084d\u0086e\u2027f\u202ag"}},
                      LinesRow{"longLinesWithOtherScripts",
                               QStringLiteral("Überschrift mit Umlauten äöü\n中文的一行文字也很长很长\n\nend"),
                               {"Überschrift mit Umlauten äöü", "中文的一行文字也很长很长", "", "end"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BlockLines, FindsANewlineAtEveryPositionOfALongLine)
{
    const QList<char16_t> newlines{u'\n', u'\u000b', u'\u000c', u'\r', u'\u0085', u'\u2028', u'\u2029'};
    // Apart from U+00E9, these are direct neighbours of newlines, such as U+2027 and U+202A around
    // U+2028 and U+2029. A range check that is off by one would cut at them.
    const QList<char16_t> others{u'\t', u'\u000e', u'\u0084', u'\u0086', u'\u00e9', u'\u2027', u'\u202a'};
    constexpr int length = 40;
    for (int position = 0; position < length; ++position) {
        for (char16_t newline : newlines) {
            QString text(length, u'a');
            text[position] = QChar(newline);
            SCOPED_TRACE(
                QStringLiteral("U+%1 at %2").arg(int(newline), 4, 16, QLatin1Char('0')).arg(position).toStdString());
            // The newline belongs to neither line: at position 3 the lines are 3 and 36 long, and
            // at 0 or 39 one of them is empty.
            EXPECT_EQ(linesOf(text), (QStringList{QString(position, u'a'), QString(length - 1 - position, u'a')}));
        }
        for (char16_t other : others) {
            QString text(length, u'a');
            text[position] = QChar(other);
            EXPECT_EQ(linesOf(text), QStringList{text}) << int(other) << " at " << position;
        }
    }
}

// QString::trimmed would not do here, as it also takes newlines off the ends.
TEST(BlockLines, TrimsBlanksButNotNewlinesOrOtherSpaces)
{
    EXPECT_EQ(BlockLines::trimmed(u"\t \u00a0\u2003\u3000 x y\u202f\t"), u"x y");
    EXPECT_EQ(BlockLines::trimmed(u"\nx\r"), u"\nx\r");
    EXPECT_EQ(BlockLines::trimmed(u"\u200bx\u200b"), u"\u200bx\u200b") << "a zero width space is no blank";
    EXPECT_TRUE(BlockLines::trimmed(u" \t ").isEmpty());
}

TEST(BlockLines, DropsTheQuotesOnlyWhenTheyEnclose)
{
    EXPECT_EQ(BlockLines::unquoted(u"\"Sales, 2024\""), QStringLiteral("Sales, 2024"));
    EXPECT_EQ(BlockLines::unquoted(u"\"\""), QString());
    // With a length of 1, taking off two quotes would leave -1, so this case needs its own care.
    EXPECT_EQ(BlockLines::unquoted(u"\""), QString()) << "a lone quote both begins and ends the text";
    EXPECT_EQ(BlockLines::unquoted(u"\"open"), QStringLiteral("\"open"));
    EXPECT_EQ(BlockLines::unquoted(u"plain \"quoted\" words"), QStringLiteral("plain \"quoted\" words"));
}

struct IdRow
{
    const char *name;
    QString text;
};

void PrintTo(const IdRow &row, std::ostream *out)
{
    *out << row.name;
}

class BlockLinesId : public ::testing::TestWithParam<IdRow>
{
};

TEST_P(BlockLinesId, ReadsWhatUuidParseReads)
{
    EXPECT_EQ(BlockLines::id(GetParam().text), Uuid::parse(GetParam().text));
}

const QString validId = QStringLiteral("BA7816BF-8F01-5FEA-8141-40DE5DAE2223");

// The rows "noHyphens" and "hyphenMoved" keep the length of 36 and the number of hex digits, so
// only the places of the hyphens are wrong. U+FF11 is a digit in Unicode but not an ASCII hex
// digit.
INSTANTIATE_TEST_SUITE_P(
    BlockLines, BlockLinesId,
    ::testing::Values(IdRow{"upperCase", validId}, IdRow{"lowerCase", validId.toLower()},
                      IdRow{"mixedCase", QStringLiteral("ba7816BF-8f01-5FEA-8141-40de5DAE2223")},
                      IdRow{"nullId", QStringLiteral("00000000-0000-0000-0000-000000000000")},
                      IdRow{"braces", u'{' + validId + u'}'}, IdRow{"oneShort", validId.chopped(1)},
                      IdRow{"oneLong", validId + u'0'}, IdRow{"noHyphens", QString(validId).remove(u'-') + "----"},
                      IdRow{"hyphenMoved", QStringLiteral("BA7816B-F8F01-5FEA-8141-40DE5DAE2223")},
                      IdRow{"letterBeyondF", QStringLiteral("BA7816BG-8F01-5FEA-8141-40DE5DAE2223")},
                      IdRow{"fullwidthDigit", QStringLiteral("\uff11A7816BF-8F01-5FEA-8141-40DE5DAE2223")},
                      IdRow{"empty", QString()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BlockLines, RandomlyDamagedIdsReadAsUuidParseReadsThem)
{
    // Hex digits stand beside characters that are none, so some damaged ids remain readable, and
    // then both readers have to give the same id.
    const QList<char16_t> replacements{u'0', u'9', u'a', u'f',      u'A',      u'F',      u'g',     u'G',
                                       u'-', u'{', u' ', u'\u0660', u'\uff10', u'\u0130', u'\u0000'};
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(5150);
    for (int round = 0; round < 5000; ++round) {
        QString text = round % 2 ? validId : validId.toLower();
        // Makes 0, 1 or 2 replacements, so about a third of the rounds test an undamaged id.
        // Replacing never changes the length, and the second may hit the same place as the first.
        for (int damage = int(random() % 3); damage > 0; --damage)
            text[qsizetype(random() % text.size())] = QChar(replacements[qsizetype(random() % replacements.size())]);
        EXPECT_EQ(BlockLines::id(text), Uuid::parse(text)) << text.toStdString();
    }
}

} // namespace
