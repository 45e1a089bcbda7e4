/*
 * Pins where an edit lands when the text may have changed since its range was taken. One
 * parameterised test passes each case to EditRangeCheck::resolve and expects the range kept, moved
 * to another occurrence, or dropped. A range is compared only when the edit survives, and a reason
 * is expected only when it does not.
 */
#include "app/editor/EditRangeCheck.h"

#include "support/TestSupport.h"

namespace {
using Outcome = EditRangeCheck::Outcome;

struct RangeCase
{
    const char *name;
    QString text;
    TextRange range;
    QString expected;
    Qt::CaseSensitivity caseSensitivity;
    Outcome outcome;
    // Not read for a dropped case, which is why those leave it empty.
    TextRange resolved;
    friend void PrintTo(const RangeCase &c, std::ostream *out) { *out << c.name; }
};

class EditRangeCheckCases : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P(EditRangeCheckCases, LandsWhereTheExpectedTextStands)
{
    const RangeCase &c = GetParam();
    const EditRangeCheck check = EditRangeCheck::resolve(c.text, c.range, c.expected, c.caseSensitivity);

    EXPECT_EQ(check.outcome, c.outcome);
    if (c.outcome == Outcome::dropped) {
        EXPECT_EQ(check.reason, EditRangeCheck::goneReason);
    } else {
        EXPECT_EQ(check.range, c.resolved);
        EXPECT_TRUE(check.reason.isEmpty());
    }
}

// Positions count UTF-16 units, and the emoji takes two, so "two" moves from 4 to 6. Among several
// occurrences the distance between starts decides: from 7, the ones at 0, 3 and 9 are 7, 4 and 2
// away, so 9 wins. From 3, those at 0 and 6 are equally near, and the earlier is taken. An empty
// expected text fits at the very end, 2 in "ab", but not at 3.
INSTANTIATE_TEST_SUITE_P(
    , EditRangeCheckCases,
    ::testing::Values(
        RangeCase{"rangeStillHoldingTheTextIsKept", QStringLiteral("one two three"), {4, 3}, QStringLiteral("two"),
                  Qt::CaseSensitive, Outcome::inPlace, {4, 3}},
        RangeCase{"rangeEndingExactlyAtTheEndIsKept", QStringLiteral("one two"), {4, 3}, QStringLiteral("two"),
                  Qt::CaseSensitive, Outcome::inPlace, {4, 3}},
        RangeCase{"textShiftedByAnEarlierEmojiIsFoundTwoUnitsLater", QStringLiteral("😀one two"), {4, 3},
                  QStringLiteral("two"), Qt::CaseSensitive, Outcome::moved, {6, 3}},
        RangeCase{"rangeRunningPastTheEndFindsTheTextEarlier", QStringLiteral("two one"), {6, 3},
                  QStringLiteral("two"), Qt::CaseSensitive, Outcome::moved, {0, 3}},
        RangeCase{"theOccurrenceNearestTheOldRangeWins", QStringLiteral("ab ab xx ab"), {7, 2},
                  QStringLiteral("ab"), Qt::CaseSensitive, Outcome::moved, {9, 2}},
        RangeCase{"ofTwoAsNearTheEarlierWins", QStringLiteral("ab xx ab"), {3, 2}, QStringLiteral("ab"),
                  Qt::CaseSensitive, Outcome::moved, {0, 2}},
        RangeCase{"anotherTextAtTheRangeIsNeverOverwritten", QStringLiteral("one six three"), {4, 3},
                  QStringLiteral("two"), Qt::CaseSensitive, Outcome::dropped, {}},
        RangeCase{"caseMattersUnlessToldOtherwise", QStringLiteral("One"), {0, 3}, QStringLiteral("one"),
                  Qt::CaseSensitive, Outcome::dropped, {}},
        RangeCase{"suggestionsMatchIgnoringCase", QStringLiteral("x One"), {0, 3}, QStringLiteral("one"),
                  Qt::CaseInsensitive, Outcome::moved, {2, 3}},
        RangeCase{"anInsertionInsideTheTextIsKept", QStringLiteral("ab"), {2, 0}, QString(), Qt::CaseSensitive,
                  Outcome::inPlace, {2, 0}},
        RangeCase{"anInsertionPastTheEndIsDropped", QStringLiteral("ab"), {3, 0}, QString(), Qt::CaseSensitive,
                  Outcome::dropped, {}},
        RangeCase{"aRangeSplittingAnEmojiDoesNotMatchHalfOfIt", QStringLiteral("a😀"), {2, 1},
                  QStringLiteral("😀"), Qt::CaseSensitive, Outcome::moved, {1, 2}}),
    [](const ::testing::TestParamInfo<RangeCase> &info) { return std::string(info.param.name); });
} // namespace
