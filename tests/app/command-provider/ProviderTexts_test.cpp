/*
 * Checks the text helpers behind the document commands: a title derived from a note's content, a
 * document found by the words it shares with a query, search candidates put in order, and dates
 * written relative to now. The title cases are rows of a table that feed one parameterised test,
 * while the other tests build small lists by hand. No case starts a backend; values go in and the
 * returned text or order is compared.
 */
#include "app/command-provider/CloudDocument.h"
#include "app/command-provider/CloudSearch.h"
#include "app/command-provider/DocumentTitle.h"
#include "app/command-provider/RelativeDateText.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {
struct TitleCase
{
    const char *name;
    QString content;
    QString title;
};

class DeriveTitle : public ::testing::TestWithParam<TitleCase>
{
};

TEST_P(DeriveTitle, FromTheContent)
{
    EXPECT_EQ(deriveTitle(GetParam().content), GetParam().title);
}

// Ten five-letter words joined by single spaces make 59 characters. The expected title keeps eight
// of them, 40 letters and 7 spaces, and the dots bring its 47 characters to 50.
const QString tenWords = QStringLiteral("abcde ").repeated(10).trimmed();

// Headings and plain first lines are cut differently. A 60-letter word in a heading is split after
// 47 letters, but in a first line no whole word fits, so the title falls back to "Quick Note".
INSTANTIATE_TEST_SUITE_P(
    Contents, DeriveTitle,
    ::testing::Values(TitleCase{"Heading", "# Shopping list\nmilk", "Shopping list"},
                      TitleCase{"HeadingWithSpaces", "  \t# Plan  \nbody", "Plan"},
                      TitleCase{"EmptyHeadingSkipped", "# \n# Real", "Real"},
                      TitleCase{"LaterHeadingWins", "intro\n# Later", "Later"},
                      TitleCase{"SecondLevelIsNoHeading", "## Notes\ntext", "#Notes"},
                      TitleCase{"Empty", "", "Quick Note"},
                      TitleCase{"BlankLines", "\n  \n\t\n", "Quick Note"},
                      TitleCase{"FirstLineCutAtWords", tenWords + "\nmore", QStringLiteral("abcde ").repeated(8).trimmed() + "..."},
                      TitleCase{"LongHeadingWord", "# " + QString(60, u'h'), QString(47, u'h') + "..."},
                      TitleCase{"LongFirstLineWord", QString(60, u'w'), "Quick Note"},
                      // Combining marks belong to their letter: 50 such characters are not cut.
                      TitleCase{"GraphemesCounted", QStringLiteral("e\u0301").repeated(50), QStringLiteral("e\u0301").repeated(50)}),
    [](const auto &info) { return std::string(info.param.name); });

CloudDocument document(const char *title)
{
    return {QString::fromUtf8(title), QString::fromUtf8(title), QString(), QDateTime()};
}

TEST(FindCloudDocument, SharedWordsDecideAndTheFirstBestWins)
{
    const QList<CloudDocument> documents{document("Reading list"), document("Shopping list"),
                                         document("Shopping list copy"), document("Homework")};
    // The copy also holds both query words, so the two tie and the earlier entry is returned.
    EXPECT_EQ(findCloudDocument("shopping list", documents)->title, "Shopping list");
    EXPECT_EQ(findCloudDocument("list", documents)->title, "Reading list");
    // "work" inside "homework" is one partial match: score 1 is not enough.
    EXPECT_EQ(findCloudDocument("work", documents), std::nullopt);
    EXPECT_EQ(findCloudDocument("the a", documents), std::nullopt);
    EXPECT_EQ(findCloudDocument("shopping", {}), std::nullopt);
}

TEST(CloudSearchRanking, ScoresTitleWordsAndTextMatchesAndKeepsTheBackendsOrderOnTies)
{
    const auto candidate = [](const char *title, QList<int> matches) {
        return SearchCandidate{QString::fromUtf8(title), QString::fromUtf8(title), {}, matches};
    };
    // The candidates' matches are positions in this list: {2} is "eggs" found in the text, {0, 1}
    // are the two "milk" entries.
    const QStringList words{QStringLiteral("milk"), QStringLiteral("milk"), QStringLiteral("eggs")};
    const QList<SearchCandidate> ranked = CloudSearch::ranked(
        words, {candidate("Eggs", {}), candidate("Milkshake", {}), candidate("Shop", {2}),
                candidate("Milk list", {0, 1}), candidate("Notes", {2})});
    QStringList titles;
    for (const SearchCandidate &found : ranked)
        titles << found.title;
    // A repeated word counts again; "Milkshake" holds no title word and scores nothing.
    EXPECT_EQ(titles, (QStringList{"Milk list", "Eggs", "Shop", "Notes"}));
}

TEST(RelativeDateText, WritesTheLargestUnitShort)
{
    // The wording follows the default locale, so it is pinned here. The setting is process-wide
    // and stays in force after this test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime now(QDate(2026, 12, 17), QTime(12, 0));
    EXPECT_EQ(relativeDateText(now.addSecs(-3 * 3600), now), "3 hr. ago");
    EXPECT_EQ(relativeDateText(now.addDays(-2), now), "2 days ago");
    EXPECT_EQ(relativeDateText(now.addSecs(5 * 60), now), "in 5 min.");
    // 400 days are one year and 35 days; only the largest unit is written and the rest is dropped.
    EXPECT_EQ(relativeDateText(now.addDays(-400), now), "1 yr. ago");
}
} // namespace
