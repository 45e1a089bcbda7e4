#include "platform/CanonicalSearch.h"

#include <gtest/gtest.h>

namespace {
using CanonicalSearch::Match;

struct SearchCase
{
    const char *name;
    QString text;
    QString needle;
    QList<Match> matches;
};

class CanonicalSearchCases : public ::testing::TestWithParam<SearchCase>
{
};

// One search anchors every edit: what apply_edit counts, acceptance replaces and the editor marks must agree.
TEST_P(CanonicalSearchCases, findsEveryOccurrenceFromTheStartWithoutOverlap)
{
    const SearchCase &c = GetParam();
    EXPECT_EQ(CanonicalSearch::findAll(c.text, c.needle), c.matches);
    const std::optional<Match> first = CanonicalSearch::find(c.text, c.needle);
    EXPECT_EQ(first, c.matches.isEmpty() ? std::nullopt : std::optional<Match>(c.matches.first()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CanonicalSearchCases,
    ::testing::Values(
        SearchCase{"plainText", "the cat and the hat", "the", {{0, 3}, {12, 3}}},
        SearchCase{"caseCounts", "The cat and the hat", "the", {{12, 3}}},
        SearchCase{"overlapsAreTakenFromTheStart", "aaaa", "aa", {{0, 2}, {2, 2}}},
        SearchCase{"emptyNeedleFindsNothing", "text", "", {}},
        SearchCase{"emptyTextHoldsNothing", "", "x", {}},
        // "é" composed in the needle, decomposed in the text: the match covers the text's own two units.
        SearchCase{"composedNeedleDecomposedText", QStringLiteral("Cafe\u0301 au lait"), QStringLiteral("Caf\u00e9"),
                   {{0, 5}}},
        SearchCase{"decomposedNeedleComposedText", QStringLiteral("Un caf\u00e9, un caf\u00e9"),
                   QStringLiteral("cafe\u0301"), {{3, 4}, {12, 4}}},
        // A match must not end inside a user-perceived character: "e" is not found in "é" written as e + accent.
        SearchCase{"noMatchInsideACharacter", QStringLiteral("cafe\u0301"), QStringLiteral("cafe"), {}},
        SearchCase{"emojiAreWhole", QStringLiteral("a👍🏽b👍"), QStringLiteral("👍"), {{6, 2}}},
        SearchCase{"hangulSyllablesMatchTheirJamo", QStringLiteral("\u1112\u1161\u11ab \uD55C"), QStringLiteral("\uD55C"),
                   {{0, 3}, {4, 1}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CanonicalSearch, findStartsAtTheGivenPosition)
{
    EXPECT_EQ(CanonicalSearch::find(QStringLiteral("ab ab ab"), QStringLiteral("ab"), 1), (Match{3, 2}));
    EXPECT_EQ(CanonicalSearch::find(QStringLiteral("x e\u0301 e\u0301"), QStringLiteral("\u00e9"), 3), (Match{5, 2}));
    EXPECT_EQ(CanonicalSearch::find(QStringLiteral("ab"), QStringLiteral("ab"), 3), std::nullopt);
}

TEST(CanonicalSearch, equivalenceComparesComposedForms)
{
    EXPECT_TRUE(CanonicalSearch::equivalent(QStringLiteral("Cafe\u0301"), QStringLiteral("Caf\u00e9")));
    EXPECT_TRUE(CanonicalSearch::equivalent(QString(), QString()));
    EXPECT_FALSE(CanonicalSearch::equivalent(QStringLiteral("Cafe"), QStringLiteral("cafe")));
}
} // namespace
