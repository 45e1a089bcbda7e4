/*
 * Feeds reply texts of a language model to the two parsers and compares what they read with tables
 * of expected suggestions. Both tables share ParseCase and expectParsed; they differ in the parser
 * called and in whether confidence and sources are kept. The result has three outcomes that must
 * stay apart: no value for an unreadable reply, an empty list for a readable one without usable
 * elements, and a list of suggestions. A last test checks ids and times, which the tables cannot
 * state in advance.
 */
#include "app/suggestions/SuggestionParsing.h"

#include "platform/Clock.h"
#include "support/TestSupport.h"

namespace {
/// What a parsed suggestion must carry; ids and dates are checked apart.
struct Parsed
{
    SuggestionType type;
    QString content;
    // The default initialisers let a row name just the leading fields; whatever it leaves out is
    // then expected to be absent from the parsed suggestion.
    std::optional<QString> originalText = {};
    std::optional<QString> replacementText = {};
    std::optional<double> confidence = {};
    std::optional<QStringList> sources = {};
};

struct ParseCase
{
    const char *name;
    QString reply;
    /// None: no readable array.
    std::optional<QList<Parsed>> expected;
    friend void PrintTo(const ParseCase &c, std::ostream *out) { *out << c.name; }
};

// The ASSERT macros leave the function by a plain return, so this helper has to return void. A
// failed one ends the comparison here and does not stop the calling test.
void expectParsed(const std::optional<QList<Suggestion>> &actual, const std::optional<QList<Parsed>> &expected)
{
    // Compared before the sizes, because an unreadable reply and a readable empty array would
    // otherwise look alike.
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (!expected)
        return;
    // The index loop below reads both lists by position, so their sizes must match before it
    // starts. Order counts as well.
    ASSERT_EQ(actual->size(), expected->size());
    for (qsizetype i = 0; i < actual->size(); ++i) {
        const Suggestion &suggestion = actual->at(i);
        const Parsed &want = expected->at(i);
        EXPECT_EQ(suggestion.type, want.type) << i;
        EXPECT_EQ(suggestion.content, want.content) << i;
        // Comparing the optionals themselves keeps a missing text apart from an empty one, which a
        // comparison of plain strings would lose.
        EXPECT_EQ(suggestion.originalText, want.originalText) << i;
        EXPECT_EQ(suggestion.replacementText, want.replacementText) << i;
        EXPECT_EQ(suggestion.confidence, want.confidence) << i;
        EXPECT_EQ(suggestion.sources, want.sources) << i;
        // The parser leaves the position unset, even when the element has an original text that
        // could be searched for.
        EXPECT_FALSE(suggestion.position) << i;
        EXPECT_FALSE(suggestion.id.isNull()) << i;
    }
}

// A complete element without surrounding brackets, so that the rows can place it in an array,
// behind prose or between code fences.
const QString grammarElement = QStringLiteral(
    R"({"type": "grammar", "content": "Use they're.", "originalText": "Their going", "replacementText": "They're going"})");
const Parsed grammarParsed{SuggestionType::grammar, QStringLiteral("Use they're."), QStringLiteral("Their going"),
                           QStringLiteral("They're going")};

class AnalysisReplies : public ::testing::TestWithParam<ParseCase>
{
};

// Reading is strict about the shape of an element and lenient about its type. An unknown type
// drops that element alone, while a missing content, a mistyped text or an element that is no
// object makes the whole reply unreadable.
TEST_P(AnalysisReplies, ReadAsTheAnswerFormatSays)
{
    expectParsed(SuggestionParsing::parseSuggestionsResponse(GetParam().reply), GetParam().expected);
}

// Fences and prose around the array are tolerated, even a fence between two elements. A bracket in
// the prose is not: from the first "[" to the last "]" the footnote row reads "[1], here they are:
// [...]", which is no JSON. Types match by exact case, so "Grammar" is dropped as "typo" is. JSON
// null counts as absent, and an empty text stays a value. Confidence and sources are ignored here
// even for a factCheck element.
INSTANTIATE_TEST_SUITE_P(
    , AnalysisReplies,
    ::testing::Values(
        ParseCase{"plainArray", u'[' + grammarElement + u']', QList<Parsed>{grammarParsed}},
        ParseCase{"codeFence", QStringLiteral("```json\n[") + grammarElement + QStringLiteral("]\n```"),
                  QList<Parsed>{grammarParsed}},
        ParseCase{"fenceInTheMiddle",
                  QStringLiteral("[") + grammarElement + QStringLiteral(",```\n") + grammarElement + u']',
                  QList<Parsed>{grammarParsed, grammarParsed}},
        ParseCase{"proseAroundTheArray",
                  QStringLiteral("Here are my suggestions:\n[") + grammarElement
                      + QStringLiteral("]\nHope this helps!"),
                  QList<Parsed>{grammarParsed}},
        ParseCase{"footnoteBeforeTheArray", QStringLiteral("As noted [1], here they are: [") + grammarElement + u']',
                  std::nullopt},
        ParseCase{"closingBeforeOpening", QStringLiteral("] nothing here ["), std::nullopt},
        ParseCase{"objectInsteadOfArray", grammarElement, std::nullopt},
        ParseCase{"emptyArrayIsReadable", QStringLiteral("  []  "), QList<Parsed>{}},
        ParseCase{"emptyReply", QString(), std::nullopt},
        ParseCase{"unknownTypesDroppedOthersKept",
                  QStringLiteral(R"([{"type": "Grammar", "content": "a"}, {"type": "typo", "content": "b"}, )")
                      + grammarElement + u']',
                  QList<Parsed>{grammarParsed}},
        ParseCase{"missingContentSpoilsTheWholeReply",
                  QStringLiteral(R"([{"type": "style"}, )") + grammarElement + u']', std::nullopt},
        ParseCase{"mistypedOptionalSpoilsTheWholeReply",
                  QStringLiteral(R"([{"type": "style", "content": "x", "originalText": 3}])"), std::nullopt},
        ParseCase{"elementThatIsNoObject", QStringLiteral(R"(["grammar"])"), std::nullopt},
        ParseCase{
            "nullOptionalsAreAbsentEmptyStaysEmpty",
            QStringLiteral(
                R"([{"type": "clarity", "content": "x", "originalText": "", "replacementText": null, "extra": 1}])"),
            QList<Parsed>{{SuggestionType::clarity, QStringLiteral("x"), QString(), std::nullopt}}},
        ParseCase{"factCheckKeysIgnored",
                  QStringLiteral(R"([{"type": "factCheck", "content": "x", "confidence": 0.5, "sources": ["s"]}])"),
                  QList<Parsed>{{SuggestionType::factCheck, QStringLiteral("x")}}}),
    [](const auto &info) { return std::string(info.param.name); });

class FactCheckReplies : public ::testing::TestWithParam<ParseCase>
{
};

// The fact-check parser first reads the extras and, if that fails on their types, reads the reply
// again as the plain parser would. No value results only when the plain reading fails too.
TEST_P(FactCheckReplies, ReadWithConfidenceAndSourcesOrFallBack)
{
    expectParsed(SuggestionParsing::parseFactCheckResponse(GetParam().reply), GetParam().expected);
}

// Falling back gives up both extras at once: with the confidence given as "high", the well-formed
// sources ["s"] are lost as well. The row with "fact_check" shows that an empty result is no
// failure; its elements are readable, their type is merely unknown, so the answer is an empty
// list.
INSTANTIATE_TEST_SUITE_P(
    , FactCheckReplies,
    ::testing::Values(
        ParseCase{
            "confidenceAndSources", QStringLiteral(R"(```json
[{"type": "factCheck", "content": "Built in 1889.", "originalText": "1887", "replacementText": "1889", "confidence": 0.9, "sources": ["https://example.org/eiffel"]}]
```)"),
            QList<Parsed>{{SuggestionType::factCheck, QStringLiteral("Built in 1889."), QStringLiteral("1887"),
                           QStringLiteral("1889"), 0.9, QStringList{QStringLiteral("https://example.org/eiffel")}}}},
        ParseCase{"withoutTheExtras", QStringLiteral(R"([{"type": "factCheck", "content": "x"}])"),
                  QList<Parsed>{{SuggestionType::factCheck, QStringLiteral("x")}}},
        ParseCase{"confidenceAsTextFallsBackToThePlainReading",
                  QStringLiteral(R"([{"type": "factCheck", "content": "x", "confidence": "high", "sources": ["s"]}])"),
                  QList<Parsed>{{SuggestionType::factCheck, QStringLiteral("x")}}},
        ParseCase{"sourceThatIsNoTextFallsBack",
                  QStringLiteral(R"([{"type": "reference", "content": "x", "sources": [1]}])"),
                  QList<Parsed>{{SuggestionType::reference, QStringLiteral("x")}}},
        ParseCase{"unknownTypesOnlyGiveNothingWithoutFallback",
                  QStringLiteral(R"([{"type": "fact_check", "content": "x", "confidence": 0.2}])"), QList<Parsed>{}},
        ParseCase{"unreadableEitherWay", QStringLiteral("I could not check these claims."), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SuggestionParsingIdentity, EachSuggestionGetsAFreshIdAndTheParseTime)
{
    // This clock moves only when told to, so the time stamped during parsing can be compared for
    // equality.
    ManualClock clock;
    // Declared after the clock and therefore destroyed before it, so the installed clock outlives
    // its installation.
    ScopedClock scoped(clock);
    const std::optional<QList<Suggestion>> parsed =
        SuggestionParsing::parseSuggestionsResponse(u'[' + grammarElement + u',' + grammarElement + u']');
    // Guards the at() calls below, which need two elements.
    ASSERT_TRUE(parsed && parsed->size() == 2);
    // Both elements are the same text, so an id derived from the content would come out equal
    // here.
    EXPECT_NE(parsed->at(0).id, parsed->at(1).id);
    EXPECT_EQ(parsed->at(0).createdAt, clock.now());
}
} // namespace
