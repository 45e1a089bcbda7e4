/*
 * Tests the two keyword heuristics that work without a model: one judges whether a paragraph holds
 * claims worth checking, the other scores a text for four document types and picks one. Both
 * suites are tables of named cases, in which a text stands beside the exact result expected for
 * it. The scores are compared as well as the decision, so a changed keyword or pattern shows up
 * even where the outcome stays the same.
 */
#include "app/suggestions/ClassificationHeuristic.h"
#include "app/suggestions/SignificanceHeuristic.h"

#include "support/TestSupport.h"

namespace {
// The expected assessment holds whether the paragraph is significant, how many signals it has and
// its category.
struct SignificanceCase
{
    const char *name;
    QString text;
    HeuristicAssessment expected;
    friend void PrintTo(const SignificanceCase &c, std::ostream *out) { *out << c.name; }
};

class SignificanceRules : public ::testing::TestWithParam<SignificanceCase>
{
};

TEST_P(SignificanceRules, AssessTheParagraph)
{
    EXPECT_EQ(SignificanceHeuristic::analyze(GetParam().text), GetParam().expected);
}

// The two categories that recur in the table: in these cases the first goes with significant
// paragraphs, the second with those that have too few signals and no other category.
const QString factual = QStringLiteral("factual_claim");
const QString procedural = QStringLiteral("procedural");

// Two signals make a paragraph significant: the year 1889 and "built in" give 2, while capitalised
// names alone give 1. An opinion marker overrules the count, so three claims after "In my opinion"
// stay insignificant. Markers match inside longer words too: "impersonally" contains "personally"
// and turns its paragraph into an opinion. Digits and capitals of other scripts count like Latin
// ones.
INSTANTIATE_TEST_SUITE_P(
    , SignificanceRules,
    ::testing::Values(
        SignificanceCase{"yearAndBuiltIn",
                         QStringLiteral("The tower was built in 1889 and is the tallest structure in Paris."),
                         {true, 2, factual}},
        SignificanceCase{"arabicIndicYear",
                         QStringLiteral("The tower was built in \u0661\u0668\u0668\u0669 and is the tallest structure "
                                        "in Paris."),
                         {true, 2, factual}},
        SignificanceCase{"threeCapitalisedWordsAloneAreOneSignal",
                         QStringLiteral("We met Alice and Bob at the Lakeside office."),
                         {false, 1, procedural}},
        SignificanceCase{"cyrillicCapitalsCount",
                         QStringLiteral("\u041C\u044B \u0432\u0438\u0434\u0435\u043B\u0438 \u0410\u043D\u043D\u0443 "
                                        "\u0438 \u0411\u043E\u0440\u0438\u0441\u0430 in 1999."),
                         {true, 2, factual}},
        SignificanceCase{"opinionIsNeverSignificant",
                         QStringLiteral("I think the weather was nice."),
                         {false, 0, QStringLiteral("opinion")}},
        SignificanceCase{"opinionWithClaims",
                         QStringLiteral("In my opinion the bridge was built in 1932 according to the guide."),
                         {false, 3, QStringLiteral("opinion")}},
        SignificanceCase{"markerInsideALongerWord",
                         QStringLiteral("It was handled impersonally in 2001 according to records."),
                         {false, 2, QStringLiteral("opinion")}},
        SignificanceCase{"narrative",
                         QStringLiteral("Once upon a time she said hello and suddenly left."),
                         {false, 0, QStringLiteral("creative")}},
        SignificanceCase{"instructions", QStringLiteral("Mix the flour and water."), {false, 0, procedural}},
        SignificanceCase{"eachPatternCountsOnce",
                         QStringLiteral("Sales rose 12% to $4,500 from 3.5 in 2020 and 2021, then 5 million more."),
                         {true, 5, factual}},
        SignificanceCase{"capitalAfterTwoSpacesFollowingAFullStop",
                         QStringLiteral("It ended.  Then Rome was founded in the spring."),
                         {true, 2, factual}},
        SignificanceCase{"lineBreaksDoNotSplitWords",
                         QStringLiteral("first\nAlpha second\nBeta third\nGamma"),
                         {false, 0, procedural}}),
    [](const auto &info) { return std::string(info.param.name); });

/// The text padded with words that hit no keyword list, to the given number of characters.
QString padded(const QString &text, qsizetype length = 200)
{
    QString result = text;
    // Counts UTF-16 code units, which equal characters for the texts used here.
    while (result.size() < length)
        result += QStringLiteral(" lorem");
    // Cuts the last word where it overshoots: "The api endpoint." has 17 characters, grows to 203
    // and loses 3.
    return result.left(length);
}

struct ClassificationCase
{
    const char *name;
    QString text;
    DocumentTypeScores scores;
    DocumentType type;
    friend void PrintTo(const ClassificationCase &c, std::ostream *out) { *out << c.name; }
};

class ClassificationRules : public ::testing::TestWithParam<ClassificationCase>
{
};

// Scoring and deciding are separate steps, and the decision is made from the computed scores. When
// a case fails, the first expectation tells whether the scoring was at fault.
TEST_P(ClassificationRules, ScoreAndDecide)
{
    const DocumentTypeScores scores = ClassificationHeuristic::scores(GetParam().text);
    EXPECT_EQ(scores, GetParam().scores);
    EXPECT_EQ(ClassificationHeuristic::decide(scores), GetParam().type);
}

// The scores stand in the order creative, factual, journal, technical. The highest wins if it is
// at least 2: a lone "study" scores 1 and stays unknown, while "api" and "endpoint" score 2 and
// give technical. Repeating a keyword adds nothing, so four times "api" is still 1. At 2 to 2 the
// earlier type, creative, wins, so reordering the types would change the result of a tie. Straight
// quotes count towards creative, typographic ones don't.
INSTANTIATE_TEST_SUITE_P(
    , ClassificationRules,
    ::testing::Values(
        ClassificationCase{"diary",
                           padded(QStringLiteral("Dear diary, today I realized I was happy about it.")),
                           {0, 0, 4, 0},
                           DocumentType::journal},
        ClassificationCase{"singleHitIsUnknown",
                           padded(QStringLiteral("A study.")),
                           {0, 1, 0, 0},
                           DocumentType::unknown},
        ClassificationCase{"fourStraightQuotes",
                           padded(QStringLiteral("\"a\" \"b\"")),
                           {4, 0, 0, 0},
                           DocumentType::creative},
        ClassificationCase{"typographicQuotesDoNotCount",
                           padded(QStringLiteral("\u201Ca\u201D \u201Cb\u201D")),
                           {0, 0, 0, 0},
                           DocumentType::unknown},
        ClassificationCase{"apiAndEndpoint",
                           padded(QStringLiteral("The api endpoint.")),
                           {0, 0, 0, 2},
                           DocumentType::technical},
        ClassificationCase{"keywordCountsOnceHoweverOften",
                           padded(QStringLiteral("api api api api")),
                           {0, 0, 0, 1},
                           DocumentType::unknown},
        ClassificationCase{"tieGoesToTheEarlierType",
                           padded(QStringLiteral("She whispered and replied: the conclusion, therefore.")),
                           {2, 2, 0, 0},
                           DocumentType::creative},
        ClassificationCase{"laterTypeWinsOnlyWhenHigher",
                           padded(QStringLiteral("The analysis and study, therefore the conclusion; she replied.")),
                           {1, 4, 0, 0},
                           DocumentType::factual}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
