/*
 * Pins down the value rules of the AI features: confidence is held within 0 to 1, raw names
 * convert only on an exact match, and MarkdownConfiguration starts from known defaults. The
 * confidence cases run as a parameterised suite over ClampCase rows. ListedSuggestions answers
 * with a list the test sets, so the filtering by type that SuggestionProviding itself supplies can
 * be checked without a real analyser.
 */
#include "AIFeatures/MarkdownConfiguration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace AIFeatures;

AIFeatures::WritingSuggestion suggestion(SuggestionType type, double confidence = 0.5)
{
    return AIFeatures::WritingSuggestion(QUuid::createUuid(), TextRange{1, 2}, QStringLiteral("a"),
                                         QStringLiteral("b"), QStringLiteral("why"), type, confidence);
}

struct ClampCase
{
    const char *name;
    double given;
    double held;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ClampCase. A failure then shows the row's name, which the numbered test names leave out.
void PrintTo(const ClampCase &row, std::ostream *out)
{
    *out << row.name;
}

class ConfidenceClamp : public ::testing::TestWithParam<ClampCase>
{
};

TEST_P(ConfidenceClamp, StaysWithinZeroToOne)
{
    // Exact comparison is sound because the result is either a bound or the given value unchanged.
    // The NaN row needs care when the clamp changes: comparisons with NaN are false, so a plain
    // std::clamp would let it through instead of giving 0.
    EXPECT_EQ(suggestion(SuggestionType::tone, GetParam().given).confidence(), GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ConfidenceClamp,
    ::testing::Values(ClampCase{"negative", -0.2, 0}, ClampCase{"above one", 1.7, 1},
                      ClampCase{"not a number", std::nan(""), 0}, ClampCase{"zero", 0, 0}, ClampCase{"one", 1, 1},
                      ClampCase{"inside", 0.42, 0.42},
                      ClampCase{"minus infinity", -std::numeric_limits<double>::infinity(), 0},
                      ClampCase{"infinity", std::numeric_limits<double>::infinity(), 1}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(AIFeaturesRawValues, OnlyTheExactCaseNamesBuildAValue)
{
    EXPECT_EQ(suggestionType(QStringLiteral("grammar")), SuggestionType::grammar);
    // A capital, a leading space and empty text must all fail: the lookup neither folds case nor
    // trims.
    for (const char *text : {"Grammar", " grammar", ""})
        EXPECT_FALSE(suggestionType(QString::fromLatin1(text))) << text;
    EXPECT_EQ(InlineDiff::diffType(QStringLiteral("formatting")), InlineDiff::DiffType::formatting);
    EXPECT_FALSE(InlineDiff::diffType(QStringLiteral("format")));
    ASSERT_EQ(allSuggestionTypes().size(), 7);
    EXPECT_EQ(allSuggestionTypes().first(), SuggestionType::grammar);
    EXPECT_EQ(allSuggestionTypes().last(), SuggestionType::vocabulary);
    // The round trip catches a type whose name is spelled differently in the two directions.
    for (const SuggestionType type : allSuggestionTypes())
        EXPECT_EQ(suggestionType(rawValue(type)), type);
}

class ListedSuggestions : public SuggestionProviding
{
public:
    QList<AIFeatures::WritingSuggestion> list;
    // Mutable because currentSuggestions() is const and still has to count its calls.
    mutable int reads = 0;

    QList<AIFeatures::WritingSuggestion> currentSuggestions() const override
    {
        ++reads;
        return list;
    }
    bool isAnalyzing() const override { return false; }
    void applySuggestion(const QUuid &) override {}
    void dismissSuggestion(const QUuid &) override {}
    QCoro::Task<void> analyzeText(const QString &) override { co_return; }
    void clearSuggestions() override {}
    void setMinimumConfidence(double) override {}
};

TEST(AIFeaturesProviders, SuggestionsOfATypeKeepTheirOrder)
{
    const auto provider = std::make_shared<ListedSuggestions>();
    EXPECT_TRUE(provider->suggestions(SuggestionType::style).isEmpty());
    provider->list = {suggestion(SuggestionType::style), suggestion(SuggestionType::grammar),
                      suggestion(SuggestionType::style)};
    // The query on the empty list above has already been counted, so the count restarts here.
    provider->reads = 0;
    const auto styles = provider->suggestions(SuggestionType::style);
    ASSERT_EQ(styles.size(), 2);
    // The two style suggestions differ only in their random ids, so the ids alone prove the order.
    EXPECT_EQ(styles[0].id(), provider->list[0].id());
    EXPECT_EQ(styles[1].id(), provider->list[2].id());
    // One query reads the list once; a second read could see a list that has changed in between.
    EXPECT_EQ(provider->reads, 1);
    EXPECT_TRUE(provider->suggestions(SuggestionType::tone).isEmpty());

    MarkdownConfiguration first;
    first.suggestionProvider = provider;
    // Copying separates the plain settings but shares the provider: the new font size stays in the
    // copy, while both point to the same object.
    MarkdownConfiguration copy = first;
    copy.fontSize = 20;
    EXPECT_EQ(first.fontSize, 16);
    EXPECT_EQ(copy.suggestionProvider, first.suggestionProvider);
}

TEST(AIFeaturesConfiguration, DefaultsAndMinimal)
{
    const MarkdownConfiguration defaults;
    EXPECT_TRUE(defaults.syntaxHighlightingEnabled);
    EXPECT_TRUE(defaults.spellCheckingEnabled);
    EXPECT_FALSE(defaults.showLineNumbers);
    EXPECT_FALSE(defaults.autoCorrectionEnabled);
    EXPECT_EQ(defaults.fontSize, 16);
    EXPECT_EQ(defaults.lineHeightMultiplier, 1.5);
    EXPECT_FALSE(defaults.ghostTextProvider || defaults.diffProvider || defaults.suggestionProvider
                 || defaults.onLinkClicked || defaults.onSelectionChanged);

    // Only the two switches that are on by default change; the font size and line height stay at
    // 16 and 1.5.
    const MarkdownConfiguration minimal = MarkdownConfiguration::minimal();
    EXPECT_FALSE(minimal.syntaxHighlightingEnabled);
    EXPECT_FALSE(minimal.spellCheckingEnabled);
    EXPECT_FALSE(minimal.showLineNumbers);
    EXPECT_FALSE(minimal.autoCorrectionEnabled);
    EXPECT_EQ(minimal.fontSize, 16);
    EXPECT_EQ(minimal.lineHeightMultiplier, 1.5);
}

} // namespace
