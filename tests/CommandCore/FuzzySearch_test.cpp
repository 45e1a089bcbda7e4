/*
 * Pins the scores that FuzzySearchEngine gives a command for a query, then the order and filtering
 * of its search and the character rule of its subsequence check. One parameterized test runs the
 * score table, with a helper building each command so that a row states only what matters to its
 * score. The score test lower-cases the query itself, whereas search is given it as typed.
 */
#include "CommandCore/FuzzySearchEngine.h"

#include <gtest/gtest.h>

namespace {
// The default description contains none of the words the rows look for, so it adds nothing to
// their scores. It does contain spaces, which is why the row that searches for a single space
// passes its own description.
KorvexCommandDefinition named(const QString &name, QStringList keywords = {},
                              const QString &description = QStringLiteral("Looks through everything"))
{
    return {
        QStringLiteral("folivo.") + name, name, description, QStringLiteral("doc"), std::move(keywords), std::nullopt};
}

struct ScoreCase
{
    const char *name;
    KorvexCommandDefinition command;
    const char *query;
    double score;
};

class FuzzyScoreTest : public ::testing::TestWithParam<ScoreCase>
{
};

TEST_P(FuzzyScoreTest, Scores)
{
    // The comparison is exact, with no tolerance, so a score that moves by any fraction fails.
    EXPECT_EQ(FuzzySearchEngine::score(GetParam().command, QString::fromUtf8(GetParam().query).toLower()),
              GetParam().score);
}

// Scores add up across fields: a keyword equal to the query gives 50, and a description containing
// it 10 more, hence 60. Three keywords that start with the query give 30 each, hence 90, while one
// that merely contains it gives 20.
INSTANTIATE_TEST_SUITE_P(
    Scores, FuzzyScoreTest,
    ::testing::Values(ScoreCase{"initials", named(QStringLiteral("Search Notes")), "sn", 40},
                      ScoreCase{"prefix", named(QStringLiteral("Search Notes")), "search", 80},
                      ScoreCase{"wholeNameOtherCase", named(QStringLiteral("Search Notes")), "SEARCH notes", 100},
                      ScoreCase{"substring", named(QStringLiteral("Search Notes")), "notes", 60},
                      ScoreCase{"keywordEqual", named(QStringLiteral("Open"), {QStringLiteral("zap")}), "zap", 50},
                      ScoreCase{"keywordAndDescription",
                                named(QStringLiteral("Open"), {QStringLiteral("zap")}, QStringLiteral("a zap")), "zap",
                                60},
                      ScoreCase{"everyKeywordAdds",
                                named(QStringLiteral("Open"),
                                      {QStringLiteral("zapa"), QStringLiteral("zapb"), QStringLiteral("zapc")}),
                                "zap", 90},
                      ScoreCase{"keywordContains", named(QStringLiteral("Open"), {QStringLiteral("bazap")}), "zap", 20},
                      ScoreCase{"oneSpace", named(QStringLiteral("New Note"), {}, QStringLiteral("x")), " ", 60},
                      ScoreCase{"nothing", named(QStringLiteral("Open")), "qqq", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FuzzySearch, EmptyQueryGivesEveryCommandAsGiven)
{
    // Given in reverse alphabetical order, so that any sorting for an empty query would show.
    const QList<KorvexCommandDefinition> commands{named(QStringLiteral("B")), named(QStringLiteral("A"))};
    EXPECT_EQ(FuzzySearchEngine::search(QString(), commands), commands);
}

TEST(FuzzySearch, RanksStablyAndDropsMisses)
{
    // Note Two and Note One both start with the query and tie, so they must keep this order, which
    // is not the alphabetical one. The exact match moves from last to first, and Zebra is dropped.
    const QList<KorvexCommandDefinition> commands{named(QStringLiteral("Note Two")), named(QStringLiteral("Zebra")),
                                                  named(QStringLiteral("Note One")), named(QStringLiteral("note"))};
    const QList<KorvexCommandDefinition> ranked = FuzzySearchEngine::search(QStringLiteral("Note"), commands);
    ASSERT_EQ(ranked.size(), 3);
    EXPECT_EQ(ranked.at(0).name, QStringLiteral("note"));
    EXPECT_EQ(ranked.at(1).name, QStringLiteral("Note Two"));
    EXPECT_EQ(ranked.at(2).name, QStringLiteral("Note One"));
}

TEST(FuzzySearch, SubsequenceComparesWholeCharacters)
{
    EXPECT_TRUE(FuzzySearchEngine::isSubsequence(QStringLiteral("cf"), QStringLiteral("cafe")));
    // An e with a combining accent is one character; a bare e does not match it.
    EXPECT_FALSE(FuzzySearchEngine::isSubsequence(QStringLiteral("ce"), QStringLiteral("cafe\u0301")));
    EXPECT_TRUE(FuzzySearchEngine::isSubsequence(QStringLiteral("ce\u0301"), QStringLiteral("cafe\u0301")));
    // Both letters occur in the word, but the order counts: c comes before f.
    EXPECT_FALSE(FuzzySearchEngine::isSubsequence(QStringLiteral("fc"), QStringLiteral("cafe")));
}
} // namespace
