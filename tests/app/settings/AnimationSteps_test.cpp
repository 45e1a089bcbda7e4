/*
 * Checks the calculations behind two onboarding animations: text that grows by words or by
 * characters, and a checkmark drawn up to a given progress. The functions keep no state between
 * the calls shown, so each case passes its input and compares the complete list of steps or path
 * points.
 */
#include "app/settings/onboarding/CheckmarkPath.h"
#include "app/settings/onboarding/TypewriterSteps.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {
struct WordsCase
{
    const char *name;
    QString fullText;
    QStringList steps;
};

class TypewriterWordsTest : public ::testing::TestWithParam<WordsCase>
{
};

struct CheckmarkCase
{
    const char *name;
    qreal progress;
    QList<QPointF> points;
};

class CheckmarkTest : public ::testing::TestWithParam<CheckmarkCase>
{
};

// A move and a straight line are one path element each, so the list holds the start of the mark
// and then the end of each stroke.
QList<QPointF> pointsOf(const QPainterPath &path)
{
    QList<QPointF> points;
    for (int index = 0; index < path.elementCount(); ++index)
        points.append(QPointF(path.elementAt(index)));
    return points;
}

// Lists of different length are never near, so a missing or extra stroke fails. Points may differ
// by 1e-9, which absorbs floating-point rounding.
bool near(const QList<QPointF> &a, const QList<QPointF> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype index = 0; index < a.size(); ++index) {
        if (QLineF(a[index], b[index]).length() > 1e-9)
            return false;
    }
    return true;
}
} // namespace

TEST_P(TypewriterWordsTest, WordsAreTypedJoinedBySingleSpaces)
{
    EXPECT_EQ(TypewriterSteps::wordSteps(GetParam().fullText), GetParam().steps);
}

// Only spaces separate words. Runs of them shrink to one and outer ones vanish, while line breaks
// and tabs stay inside a word; text without words gives no steps.
INSTANTIATE_TEST_SUITE_P(
    Words, TypewriterWordsTest,
    ::testing::Values(
        WordsCase{"nominal_claim",
                  QStringLiteral("The word processor, reimagined"),
                  {QStringLiteral("The"), QStringLiteral("The word"), QStringLiteral("The word processor,"),
                   QStringLiteral("The word processor, reimagined")}},
        WordsCase{"robustness_spacesAroundAndBetween",
                  QStringLiteral(" two   words "),
                  {QStringLiteral("two"), QStringLiteral("two words")}},
        WordsCase{"robustness_lineBreaksStayInsideWords",
                  QStringLiteral("one\ntwo three"),
                  {QStringLiteral("one\ntwo"), QStringLiteral("one\ntwo three")}},
        WordsCase{"robustness_tabsStayInsideWords", QStringLiteral("a\tb"), {QStringLiteral("a\tb")}},
        WordsCase{"edge_empty", QString(), {}},
        WordsCase{"edge_onlySpaces", QStringLiteral("   "), {}}),
    [](const ::testing::TestParamInfo<WordsCase> &info) { return std::string(info.param.name); });

TEST(TypewriterSteps, CharactersAreTypedAsTheUserSeesThem)
{
    // A space is a step of its own.
    EXPECT_EQ(TypewriterSteps::characterSteps(QStringLiteral("# H")),
              (QStringList{QStringLiteral("#"), QStringLiteral("# "), QStringLiteral("# H")}));
    // An accent stays with its letter and a skin tone with its emoji, so these six UTF-16 units
    // make two steps.
    EXPECT_EQ(TypewriterSteps::characterSteps(QStringLiteral("e\u0301\U0001F44D\U0001F3FD")),
              (QStringList{QStringLiteral("e\u0301"), QStringLiteral("e\u0301\U0001F44D\U0001F3FD")}));
    EXPECT_TRUE(TypewriterSteps::characterSteps(QString()).isEmpty());
}

TEST_P(CheckmarkTest, TheShortStrokeTakesTheFirstFortyPercent)
{
    EXPECT_TRUE(near(pointsOf(checkmarkPath(GetParam().progress, QSizeF(100, 100))), GetParam().points))
        << ::testing::PrintToString(GetParam().name);
}

// The first 0.4 of the progress draws the short stroke and the other 0.6 the long one. At 0.2 half
// the short stroke is done: 25 + 17 / 2 = 33.5. At 0.7 the long one is at 0.3 / 0.6, half way: 42
// + 33 / 2 = 58.5. At 1.6 it runs to twice its length, and at 0 or below the path is empty.
INSTANTIATE_TEST_SUITE_P(
    Checkmark, CheckmarkTest,
    ::testing::Values(CheckmarkCase{"edge_nothing", 0, {}},
                      CheckmarkCase{"edge_negative", -0.5, {}},
                      CheckmarkCase{"nominal_halfTheShortStroke", 0.2, {{25, 52}, {33.5, 60}}},
                      CheckmarkCase{"nominal_theShortStroke", 0.4, {{25, 52}, {42, 68}}},
                      CheckmarkCase{"nominal_halfTheLongStroke", 0.7, {{25, 52}, {42, 68}, {58.5, 51.5}}},
                      CheckmarkCase{"nominal_whole", 1, {{25, 52}, {42, 68}, {75, 35}}},
                      CheckmarkCase{"edge_beyondOneRunsOn", 1.6, {{25, 52}, {42, 68}, {108, 2}}}),
    [](const ::testing::TestParamInfo<CheckmarkCase> &info) { return std::string(info.param.name); });

TEST(CheckmarkPath, ScalesWithItsBox)
{
    // Width and height scale separately: x doubles, so 25 becomes 50, and y halves, so 52 becomes
    // 26.
    EXPECT_TRUE(near(pointsOf(checkmarkPath(1, QSizeF(200, 50))), {{50, 26}, {84, 34}, {150, 17.5}}));
}
