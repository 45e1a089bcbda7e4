/*
 * Checks the filters that thin out a list of suggestions. Word overlap, the share of common words
 * among all distinct words, decides whether a suggestion repeats an earlier one of its type or
 * resembles one the user declined. A separate text search drops suggestions whose original passage
 * no longer occurs in the document. The filters keep the order of what remains.
 */
#include "app/suggestions/SuggestionFilters.h"

#include "support/TestSupport.h"

namespace {
Suggestion suggestion(SuggestionType type, const QString &content, std::optional<QString> originalText = {})
{
    Suggestion made;
    // Each call makes a new id, so the expected lists below reuse the suggestions already built
    // instead of building equal ones.
    made.id = QUuid::createUuid();
    made.type = type;
    made.content = content;
    made.originalText = std::move(originalText);
    return made;
}

struct OverlapCase
{
    const char *name;
    QString a;
    QString b;
    // From 0.0 for no common word to 1.0 for the same set of words.
    double overlap;
    friend void PrintTo(const OverlapCase &c, std::ostream *out) { *out << c.name; }
};

class WordOverlap : public ::testing::TestWithParam<OverlapCase>
{
};

TEST_P(WordOverlap, IsSharedDistinctWordsOverAllDistinctWords)
{
    // Checked in both directions, because the result must not depend on which text comes first.
    EXPECT_DOUBLE_EQ(SuggestionFilters::wordOverlap(GetParam().a, GetParam().b), GetParam().overlap);
    EXPECT_DOUBLE_EQ(SuggestionFilters::wordOverlap(GetParam().b, GetParam().a), GetParam().overlap);
}

// "a b c d" and "a b c e" share 3 of 5 distinct words, giving 0.6. Words are split at spaces only,
// so "wrong." differs from "wrong", and "one\ntwo" is a single word that matches neither "one" nor
// "two". Two texts without words would mean dividing zero by zero; the result is fixed at 0.0.
INSTANTIATE_TEST_SUITE_P(
    , WordOverlap,
    ::testing::Values(
        OverlapCase{"threeOfFive", QStringLiteral("a b c d"), QStringLiteral("a b c e"), 0.6},
        OverlapCase{"sevenOfTen", QStringLiteral("one two three four five six seven"),
                    QStringLiteral("one two three four five six seven eight nine ten"), 0.7},
        OverlapCase{"fourOfFive", QStringLiteral("a b c d e"), QStringLiteral("a b c d"), 0.8},
        OverlapCase{"letterCaseIgnored", QStringLiteral("Fix The Date"), QStringLiteral("fix the date"), 1.0},
        OverlapCase{"repeatsAndSpaceRunsCountOnce", QStringLiteral("date  date   date"), QStringLiteral("date"), 1.0},
        OverlapCase{"punctuationBelongsToItsWord", QStringLiteral("wrong."), QStringLiteral("wrong"), 0.0},
        OverlapCase{"lineBreakIsNoSeparator", QStringLiteral("one\ntwo"), QStringLiteral("one two"), 0.0},
        OverlapCase{"bothEmpty", QStringLiteral("   "), QString(), 0.0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Deduplicate, DropsLaterNearDuplicatesOfTheSameTypeOnly)
{
    const Suggestion date = suggestion(SuggestionType::style, QStringLiteral("Fix the date of the treaty"));
    // Shares five distinct words with date, "the" counting once, and adds "signing": 5/6, about
    // 0.83, is above the limit of 0.7, so the later of the two goes.
    const Suggestion longer = suggestion(SuggestionType::style, QStringLiteral("fix the date of the treaty signing"));
    // Has the same words as the dropped suggestion but another type, so it is not compared with
    // date.
    const Suggestion asClarity =
        suggestion(SuggestionType::clarity, QStringLiteral("fix the date of the treaty signing"));
    EXPECT_EQ(SuggestionFilters::deduplicate({date, longer, asClarity}), (QList<Suggestion>{date, asClarity}));
}

TEST(Deduplicate, ExactlySevenTenthsAndEmptyContentsAreKept)
{
    // All seven words occur among the ten below, an overlap of exactly 0.7. The limit has to be
    // exceeded, so both stay.
    const Suggestion seven = suggestion(SuggestionType::grammar, QStringLiteral("one two three four five six seven"));
    const Suggestion ten =
        suggestion(SuggestionType::grammar, QStringLiteral("one two three four five six seven eight nine ten"));
    const Suggestion empty = suggestion(SuggestionType::grammar, QString());
    // Neither this nor the empty content holds a word; their overlap is 0.0, so they do not count
    // as duplicates of each other.
    const Suggestion spaces = suggestion(SuggestionType::grammar, QStringLiteral("   "));
    const QList<Suggestion> all{seven, ten, empty, spaces};
    EXPECT_EQ(SuggestionFilters::deduplicate(all), all);
}

TEST(Deduplicate, ComparesOnlyWithKeptSuggestions)
{
    // B duplicates A (5/6) and C duplicates B (5/6) but not A (4/7): B goes, so C stays.
    const Suggestion a = suggestion(SuggestionType::style, QStringLiteral("w1 w2 w3 w4 w5"));
    const Suggestion b = suggestion(SuggestionType::style, QStringLiteral("w1 w2 w3 w4 w5 w6"));
    const Suggestion c = suggestion(SuggestionType::style, QStringLiteral("w2 w3 w4 w5 w6"));
    // The two assertions guard the premise of the test: b and c share w2 to w6 of six words, 5/6
    // or about 0.83.
    ASSERT_GT(SuggestionFilters::wordOverlap(b.content, c.content), 0.7);
    // a and c share w2 to w5 of six words, 4/6 or about 0.67, just below the limit.
    ASSERT_LE(SuggestionFilters::wordOverlap(a.content, c.content), 0.7);
    // If c were compared with the dropped b as well, it would disappear too.
    EXPECT_EQ(SuggestionFilters::deduplicate({a, b, c}), (QList<Suggestion>{a, c}));
}

struct DeclinedCase
{
    const char *name;
    Suggestion candidate;
    DeclinedSuggestion declined;
    // True if the candidate counts as declined and is therefore filtered out.
    bool matches;
    friend void PrintTo(const DeclinedCase &c, std::ostream *out) { *out << c.name; }
};

class DeclinedMatch : public ::testing::TestWithParam<DeclinedCase>
{
};

TEST_P(DeclinedMatch, ByContentOfTheSameTypeOrByOriginalText)
{
    EXPECT_EQ(SuggestionFilters::matchesDeclined(GetParam().candidate, GetParam().declined), GetParam().matches);
    // The list filter has to agree with the single comparison: an empty result means that the
    // candidate was removed.
    EXPECT_EQ(SuggestionFilters::withoutDeclined({GetParam().candidate}, {GetParam().declined}).isEmpty(),
              GetParam().matches);
}

DeclinedSuggestion declined(SuggestionType type, const QString &content, std::optional<QString> originalText = {})
{
    // The time of the decline has no influence on the expected results.
    return {type, content, std::move(originalText), QDateTime::currentDateTimeUtc()};
}

// Contents are compared only within one type: an overlap of 3/5 is not enough, 4/5 is. Original
// passages are compared whatever the type but more strictly, as 4/5 fails there and equal words in
// another letter case match; if one side has no original, this comparison cannot match. In
// commaJoinsWords "one,two" is one word, which leaves "three" as the only common word of four, an
// overlap of 0.25.
INSTANTIATE_TEST_SUITE_P(
    , DeclinedMatch,
    ::testing::Values(
        DeclinedCase{"sameWordsOtherCase", suggestion(SuggestionType::style, QStringLiteral("Shorten This Sentence")),
                     declined(SuggestionType::style, QStringLiteral("shorten this sentence")), true},
        DeclinedCase{"sameContentOtherType",
                     suggestion(SuggestionType::clarity, QStringLiteral("shorten this sentence")),
                     declined(SuggestionType::style, QStringLiteral("shorten this sentence")), false},
        DeclinedCase{"contentOverlapExactlyThreeFifths", suggestion(SuggestionType::style, QStringLiteral("a b c d")),
                     declined(SuggestionType::style, QStringLiteral("a b c e")), false},
        DeclinedCase{"contentOverlapFourFifths", suggestion(SuggestionType::style, QStringLiteral("a b c d e")),
                     declined(SuggestionType::style, QStringLiteral("a b c d")), true},
        DeclinedCase{"originalsFourFifthsIsNotEnough",
                     suggestion(SuggestionType::grammar, QStringLiteral("x"), QStringLiteral("a b c d e")),
                     declined(SuggestionType::style, QStringLiteral("y"), QStringLiteral("a b c d")), false},
        DeclinedCase{"equalOriginalsWhateverTheType",
                     suggestion(SuggestionType::grammar, QStringLiteral("x"), QStringLiteral("the treaty of 1887")),
                     declined(SuggestionType::factCheck, QStringLiteral("y"), QStringLiteral("The treaty of 1887")),
                     true},
        DeclinedCase{"oneOriginalMissing",
                     suggestion(SuggestionType::grammar, QStringLiteral("x"), QStringLiteral("the treaty")),
                     declined(SuggestionType::style, QStringLiteral("y")), false},
        DeclinedCase{"commaJoinsWords", suggestion(SuggestionType::style, QStringLiteral("one,two three")),
                     declined(SuggestionType::style, QStringLiteral("one two three")), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WithoutDeclined, KeepsOrderAndPassesEverythingWithoutDeclines)
{
    const QList<Suggestion> open{suggestion(SuggestionType::style, QStringLiteral("a b")),
                                 suggestion(SuggestionType::grammar, QStringLiteral("c d")),
                                 suggestion(SuggestionType::style, QStringLiteral("e f"))};
    EXPECT_EQ(SuggestionFilters::withoutDeclined(open, {}), open);
    // "C D" matches "c d" because letter case is ignored; the two style suggestions around it stay
    // in their order.
    EXPECT_EQ(SuggestionFilters::withoutDeclined(open, {declined(SuggestionType::grammar, QStringLiteral("C D"))}),
              (QList<Suggestion>{open.at(0), open.at(2)}));
}

struct StaleCase
{
    const char *name;
    // No value and an empty string are separate cases, and in both the suggestion stays, since
    // there is no passage to look for.
    std::optional<QString> originalText;
    QString text;
    bool stays;
    friend void PrintTo(const StaleCase &c, std::ostream *out) { *out << c.name; }
};

class StaleSuggestions : public ::testing::TestWithParam<StaleCase>
{
};

TEST_P(StaleSuggestions, GoWhenTheirPassageLeavesTheText)
{
    const Suggestion open = suggestion(SuggestionType::grammar, QStringLiteral("x"), GetParam().originalText);
    // A list of one goes in, so the size tells whether it stayed.
    EXPECT_EQ(SuggestionFilters::withoutStale({open}, GetParam().text).size(), GetParam().stays ? 1 : 0);
}

// The same word in two spellings: here the accented letter is one code point, below it is a plain
// e followed by a combining accent. They look alike but differ in their code units.
const QString composedCafe = QStringLiteral("caf\u00E9");
const QString decomposedCafe = QStringLiteral("cafe\u0301");

// Unlike the word overlap, this search respects letter case. Either spelling of the accented word
// is found in the other. In halfOfACharacterIsNoMatch the units of "cafe" do occur in the text,
// but the match would end between the e and its accent, inside one character, so it does not
// count.
INSTANTIATE_TEST_SUITE_P(
    , StaleSuggestions,
    ::testing::Values(
        StaleCase{"stillThere", QStringLiteral("Their going"), QStringLiteral("Their going home."), true},
        StaleCase{"editedAway", QStringLiteral("Their going"), QStringLiteral("They're going home."), false},
        StaleCase{"letterCaseCounts", QStringLiteral("Their going"), QStringLiteral("their going home."), false},
        StaleCase{"noOriginalStays", std::nullopt, QStringLiteral("anything"), true},
        StaleCase{"emptyOriginalStays", QString(), QStringLiteral("anything"), true},
        StaleCase{"decomposedPassageInComposedText", decomposedCafe, QStringLiteral("A ") + composedCafe, true},
        StaleCase{"composedPassageInDecomposedText", composedCafe, QStringLiteral("A ") + decomposedCafe, true},
        StaleCase{"halfOfACharacterIsNoMatch", QStringLiteral("cafe"), QStringLiteral("A ") + decomposedCafe, false},
        StaleCase{"emojiPassage", QStringLiteral("\U0001F44D great"), QStringLiteral("A \U0001F44D great day"), true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WithoutStale, KeepsTheOrderOfWhatStays)
{
    const QList<Suggestion> open{suggestion(SuggestionType::grammar, QStringLiteral("1"), QStringLiteral("alpha")),
                                 suggestion(SuggestionType::grammar, QStringLiteral("2"), QStringLiteral("beta")),
                                 suggestion(SuggestionType::grammar, QStringLiteral("3"), QStringLiteral("gamma"))};
    // The text has gamma before alpha, yet the result follows the order of the list, not that of
    // the passages.
    EXPECT_EQ(SuggestionFilters::withoutStale(open, QStringLiteral("gamma alpha")),
              (QList<Suggestion>{open.at(0), open.at(2)}));
}

TEST(OccursIn, MatchesCanonicalEquivalentsButNeverAnEmptyPassage)
{
    EXPECT_TRUE(SuggestionFilters::occursIn(decomposedCafe, composedCafe));
    // An empty passage is never found, although withoutStale keeps a suggestion whose original is
    // empty; that filter must not rely on this answer alone.
    EXPECT_FALSE(SuggestionFilters::occursIn(QString(), QStringLiteral("text")));
    EXPECT_FALSE(SuggestionFilters::occursIn(QStringLiteral("Text"), QStringLiteral("text")));
}
} // namespace
