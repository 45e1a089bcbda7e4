/*
 * Checks how a text is measured for topics, formality, tone and word use, how those figures are
 * worded into profile notes and a prompt, and how a model's reply is read back. The topic tests
 * build a tiny WordNet folder on disk and load it, while the other measurements run on an empty
 * lexicon. The figures meet in a StyleAnalysis, which the text functions take as input, so a fixed
 * sample stands in for a measured one there. Rules with limits are tested as tables of named cases
 * that sit on or next to each limit.
 */
#include "app/context/ProfileNodeTexts.h"
#include "app/context/StyleAnalysis.h"
#include "app/context/WordNetLexicon.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns void because ASSERT_TRUE needs that. A failure leaves just this helper, and the calling
// code runs on. The file is flushed and closed when `file` goes out of scope, so a load right
// afterwards sees the full text.
void write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

/// A few lemmas in WordNet's file layout: "river" and "map" are nouns, "run" is more often a verb, "will"
/// a function word, "Lisbon" a listed place and "Plato" a listed person.
class TinyWordNet : public ::testing::Test
{
protected:
    // The folder has to be filled before load() is called, since the lexicon is built from these
    // files.
    void SetUp() override
    {
        const QString root = folder.path();
        // The layout of a line is lemma, part of speech, number of synsets, number of pointers and
        // their symbols, number of senses, number of tagged senses, then offsets. "run" has 16
        // senses with 1 tagged as a noun against 41 with 9 tagged as a verb, so both figures
        // favour the verb.
        write(root + "/index.noun", "  1 licence header line\n"
                                    "river n 1 1 @ 1 3 09411430\n"
                                    "map n 2 2 @ ~ 2 4 03720163 06637377\n"
                                    "run n 16 2 @ ~ 16 1 00189565\n"
                                    "will n 3 1 @ 3 2 06545137\n"
                                    "lisbon n 1 2 @ #p 1 0 08932568\n"
                                    "plato n 1 1 @ 1 0 11248347\n"
                                    "goose n 2 1 @ 2 1 01855672\n"
                                    "city n 3 1 @ 3 3 08524735\n");
        write(root + "/index.verb", "run v 41 2 @ ~ 41 9 01926311\n");
        write(root + "/noun.exc", "geese goose\n");
        // The leading offsets match those in the index lines. "city" carries the same 15 as
        // "Lisbon" but is no listed name. These lines also keep the written form, so the capitals
        // of Lisbon and Plato can be seen here and not in the lower-case index.
        write(root + "/data.noun", "08932568 15 n 01 Lisbon 0 000 | capital of Portugal\n"
                                   "11248347 18 n 01 Plato 0 000 | a philosopher\n"
                                   "08524735 15 n 01 city 0 000 | a town\n");
        lexicon = WordNetLexicon::load(root);
    }

    // Deletes the folder with its files when the fixture is destroyed. GoogleTest builds a new
    // fixture for each test, so no test sees the files of another.
    QTemporaryDir folder;
    WordNetLexicon lexicon;
};

TEST_F(TinyWordNet, nounsNeedWordNetAndTheirCommonestSense)
{
    // Plurals are traced back to their lemma: "rivers" and "cities" by their endings, "geese"
    // through the exception file. "run" fails because the verb is commoner, and "will" fails as a
    // function word although the noun index lists it. Names are looked up in lower case.
    EXPECT_TRUE(lexicon.isNoun("river"));
    EXPECT_TRUE(lexicon.isNoun("rivers"));
    EXPECT_TRUE(lexicon.isNoun("cities"));
    EXPECT_TRUE(lexicon.isNoun("geese"));
    EXPECT_FALSE(lexicon.isNoun("run"));
    EXPECT_FALSE(lexicon.isNoun("will"));
    EXPECT_FALSE(lexicon.isNoun("unknownword"));
    EXPECT_TRUE(lexicon.isListedName("lisbon"));
    EXPECT_FALSE(lexicon.isListedName("city"));
}

TEST_F(TinyWordNet, topicsCountNamesAsWrittenAndNounsLowerCased)
{
    const QString text = QStringLiteral("Rivers run through Lisbon. The river and the map met Zorblat. "
                                        "A map of Lisbon shows rivers. Lisbon has a river.");
    // "Lisbon" is a name twice (once it opens a sentence) and a noun three times; "map" is too short a noun;
    // "Rivers" opens a sentence, so it counts only as the noun "rivers".
    EXPECT_EQ(StyleMeasurements::extractTopics(text, lexicon),
              (QStringList{"lisbon", "Lisbon", "rivers", "river", "Zorblat"}));
}

TEST(NoWordNet, anAbsentFolderTagsNothing)
{
    // A missing folder is no error: load() returns an empty lexicon that can be used like any
    // other, and the text simply yields no topics.
    const WordNetLexicon empty = WordNetLexicon::load(QStringLiteral("/nonexistent/wordnet"));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(StyleMeasurements::extractTopics(QStringLiteral("Lisbon is a city by a river."), empty).isEmpty());
}

struct FormalityCase
{
    const char *name;
    QString text;
    double score;
};

class Formality : public ::testing::TestWithParam<FormalityCase>
{
};

// The expected scores fit the share of formal signs among all signs found. One formal marker alone
// gives 1.0, one on each side gives 0.5, contractions alone give 0.0, and a text with no sign gets
// the neutral 0.5.
TEST_P(Formality, countsMarkersAndContractions)
{
    EXPECT_DOUBLE_EQ(StyleMeasurements::calculateFormalityScore(GetParam().text), GetParam().score);
}

// Markers are searched for as parts of words and without regard to case, so "likely" holds the
// informal "like" and "Enthusiasm" the formal "thus". Contractions are stricter: they need the
// straight apostrophe and must end the word, so the "'m" in "'mode'" does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, Formality,
    ::testing::Values(FormalityCase{"noSign", "The river bends west.", 0.5}, FormalityCase{"empty", "", 0.5},
                      FormalityCase{"tenContractionsCapAtFive",
                                    "I'm sure it's fine, we've seen it, they're here, I'll go, you'd know, it's "
                                    "done, we're off, I've left, don't worry.",
                                    0.0},
                      FormalityCase{"likelyCountsLike", "It will likely rain. Therefore we wait.", 0.5},
                      FormalityCase{"markerCountedOnce", "However, however, HOWEVER.", 1.0},
                      FormalityCase{"enthusiasmHoldsThus", "Enthusiasm.", 1.0},
                      FormalityCase{"curlyApostropheIsNoContraction", "It\u2019s fine.", 0.5},
                      FormalityCase{"contractionNeedsWordEnd", "The 'mode' word.", 0.5}),
    [](const auto &info) { return std::string(info.param.name); });

struct ToneCase
{
    const char *name;
    double formality;
    double sentenceLength;
    double richness;
    const char *tone;
};

class Tones : public ::testing::TestWithParam<ToneCase>
{
};

TEST_P(Tones, takeTheFirstRuleThatHolds)
{
    EXPECT_EQ(StyleMeasurements::toneFor(GetParam().formality, GetParam().sentenceLength, GetParam().richness),
              QString::fromUtf8(GetParam().tone));
}

// The limits are exclusive. At formality 0.8 a sentence length of 21 is academic but 20 is just
// formal, and a formality of 0.5 is not formal. Creative needs a length above 15 and a richness
// above 0.6, so 16 with 0.7 passes while 15 with 0.7 and 16 with 0.6 fall through to casual. The
// order matters too, as the first row would also meet the formal rule.
INSTANTIATE_TEST_SUITE_P(Cases, Tones,
                         ::testing::Values(ToneCase{"academic", 0.8, 21, 0.1, "academic"},
                                           ToneCase{"lengthExactlyTwentyIsFormal", 0.8, 20, 0.1, "formal"},
                                           ToneCase{"formal", 0.6, 5, 0.1, "formal"},
                                           ToneCase{"halfIsNotFormal", 0.5, 16, 0.7, "creative"},
                                           ToneCase{"casual", 0.5, 15, 0.7, "casual"},
                                           ToneCase{"richnessExactlyPointSix", 0.5, 16, 0.6, "casual"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Measurements, wordsAndSentencesComeFromTheBreakRules)
{
    const QString text = QStringLiteral("Hello there, world! Is it 2024? Yes.");
    // Punctuation is left out of the words, but a number such as "2024" counts as one. That gives
    // 7 words in 3 sentences, and as no word repeats, the richness is 1.0.
    EXPECT_EQ(StyleMeasurements::words(text), (QStringList{"Hello", "there", "world", "Is", "it", "2024", "Yes"}));
    EXPECT_EQ(StyleMeasurements::sentenceCount(text), 3);
    const StyleAnalysis analysis = StyleMeasurements::analyzeStyleHeuristically(text, WordNetLexicon());
    EXPECT_DOUBLE_EQ(analysis.averageSentenceLength, 7.0 / 3.0);
    EXPECT_DOUBLE_EQ(analysis.vocabularyRichness, 1.0);
}

TEST(Measurements, emptyTextIsCasualWithNothingMeasured)
{
    // With no words and no sentences the averages must come out as 0 and not as a division by
    // zero. The neutral formality of 0.5 is not above the formal limit, so the tone ends up
    // casual.
    const StyleAnalysis analysis = StyleMeasurements::analyzeStyleHeuristically(QString(), WordNetLexicon());
    EXPECT_EQ(analysis.averageSentenceLength, 0.0);
    EXPECT_EQ(analysis.vocabularyRichness, 0.0);
    EXPECT_EQ(analysis.formalityScore, 0.5);
    EXPECT_EQ(analysis.tone, QStringLiteral("casual"));
    EXPECT_TRUE(analysis.topics.isEmpty());
}

TEST(Measurements, distinctWordsBeyondAThousandScoreAboveOne)
{
    QStringList words;
    // Makes 2000 different words. The divisor for richness stops growing at a thousand, so the
    // result is 2000 / 1000 = 2.0, and code that uses the richness must not take it for a share
    // between 0 and 1.
    for (int i = 0; i < 2000; ++i)
        words.append(QStringLiteral("w%1x").arg(i));
    const StyleAnalysis analysis =
        StyleMeasurements::analyzeStyleHeuristically(words.join(u' ') + u'.', WordNetLexicon());
    EXPECT_DOUBLE_EQ(analysis.vocabularyRichness, 2.0);
}

// The average sentence length comes first, then richness and formality at 0.5 each, the topics and
// the tone. The long decimal 12.345 shows the rounding to 12.3 in the texts.
const StyleAnalysis sample{12.345, 0.5, 0.5, {"maps", "rivers"}, "casual"};

TEST(ProfileTexts, notesUseFixedDecimalsAndFormalityWords)
{
    const QString profile = ProfileNodeTexts::styleProfile(sample, QDateTime::currentDateTime());
    // The text ends in the current date, which differs from run to run, so just the part before it
    // is compared, and the end is checked for a stray line feed. A formality of exactly 0.50 is
    // worded as "Casual" in the tone note.
    EXPECT_TRUE(profile.startsWith(
        QStringLiteral("## Writing Style Analysis\n\n**Tone:** casual\n**Average Sentence Length:** 12.3 words\n"
                       "**Vocabulary Richness:** 0.50\n**Formality Score:** 0.50\n\nLast updated: ")));
    EXPECT_FALSE(profile.endsWith(u'\n'));
    EXPECT_EQ(ProfileNodeTexts::toneNote(sample), QStringLiteral("Primary tone: casual\nFormality: Casual"));
    EXPECT_EQ(ProfileNodeTexts::recentTopics(sample.topics), QStringLiteral("## Recent Topics\n\n- maps\n- rivers"));
}

TEST(ProfileTexts, thePromptQuotesTheFirstTwoThousandCharacters)
{
    const QString prompt = ProfileNodeTexts::analystPrompt(QStringLiteral("Atlas"), QString(2500, u'a'), sample);
    // The match runs from the title through exactly 2000 letters into "Extract". With 2500 letters
    // given, a cut one letter too early or too late would break it.
    EXPECT_TRUE(prompt.contains(QStringLiteral("Document Title: Atlas\n\nHeuristic Analysis:\n- Tone: casual\n"
                                               "- Avg Sentence Length: 12.3\n- Formality: Casual\n"
                                               "- Topics: maps, rivers\n\nDocument Content (first 2000 chars):\n")
                                + QString(2000, u'a') + QStringLiteral("\n\nExtract")));
    EXPECT_TRUE(prompt.endsWith(
        QStringLiteral("    \"styleNotes\": \"Brief description of unique style characteristics\"\n}")));
}

// When `parsed` is false the reply must give no result at all, and the three expected values after
// it are not looked at.
struct ReplyCase
{
    const char *name;
    QString reply;
    bool parsed;
    QStringList vocabulary;
    QString notes;
    QStringList topics;
};

class Replies : public ::testing::TestWithParam<ReplyCase>
{
};

TEST_P(Replies, areReadAsData)
{
    const auto insights = ProfileNodeTexts::insightsFromReply(GetParam().reply);
    // This has to be an ASSERT: if the two sides differ, the test must stop here. The return below
    // then ends the cases where no result is the right outcome, before anything is read through
    // the optional.
    ASSERT_EQ(insights.has_value(), GetParam().parsed);
    if (!insights)
        return;
    EXPECT_EQ(insights->vocabularyPreferences, GetParam().vocabulary);
    EXPECT_EQ(insights->styleNotes, GetParam().notes);
    EXPECT_EQ(insights->topicInterests, GetParam().topics);
}

// The JSON is taken from between the braces, so prose around it does no harm. A closing brace that
// comes before the opening one counts as no JSON. A field of the wrong type is treated as absent
// without spoiling the reply, and one number in a list of strings empties that whole list, so "a"
// is lost as well. Each topic is cleaned by itself: the NUL becomes a space, and 300 letters are
// cut to 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, Replies,
    ::testing::Values(ReplyCase{"proseAround",
                                "Sure! {\"vocabularyPreferences\": [\"terse\"], \"styleNotes\": \"Dry.\", "
                                "\"topicInterests\": [\"maps\"]} Hope it helps.",
                                true,
                                {"terse"},
                                "Dry.",
                                {"maps"}},
                      ReplyCase{"noBraces", "no json here", false, {}, "", {}},
                      ReplyCase{"notValid", "{vocabularyPreferences: 1}", false, {}, "", {}},
                      ReplyCase{"closingBeforeOpening", "} {", false, {}, "", {}},
                      ReplyCase{"otherTypesCountAsAbsent",
                                "{\"vocabularyPreferences\": [\"a\", 2], \"styleNotes\": 3, \"topicInterests\": {}}",
                                true,
                                {},
                                "",
                                {}},
                      ReplyCase{"controlCharactersMadeSpacesAndCut",
                                "{\"topicInterests\": [\"ma\\u0000ps\", \"" + QString(300, u't') + "\"]}",
                                true,
                                {},
                                "",
                                {"ma ps", QString(200, u't')}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ProfileTexts, eachStyleNotesPassAddsItsSection)
{
    // The section is added at the end and an earlier one is not replaced, so a second pass leaves
    // two headings. An empty profile gets the same separator, which is why the last result starts
    // with two line feeds.
    const QString once = ProfileNodeTexts::withStyleNotes(QStringLiteral("## Writing Style Analysis"), "Dry.");
    EXPECT_EQ(once, QStringLiteral("## Writing Style Analysis\n\n## Style Notes\nDry."));
    EXPECT_EQ(ProfileNodeTexts::withStyleNotes(once, "Warm."),
              QStringLiteral("## Writing Style Analysis\n\n## Style Notes\nDry.\n\n## Style Notes\nWarm."));
    EXPECT_EQ(ProfileNodeTexts::withStyleNotes(QString(), "Dry."), QStringLiteral("\n\n## Style Notes\nDry."));
}

TEST(ProfileTexts, listsKeepTheModelsOrder)
{
    // "b" stays before "a", so the lists are not sorted. As in the other notes, there is no line
    // feed after the last item.
    EXPECT_EQ(ProfileNodeTexts::vocabulary({"b", "a"}), QStringLiteral("## Preferred Words & Phrases\n\n- b\n- a"));
    EXPECT_EQ(ProfileNodeTexts::extractedTopics({"x"}), QStringLiteral("## Extracted Topics\n\n- x"));
}

} // namespace

namespace {

TEST(Measurements, theAnalysisFindsTheMarkersAWholeTextSearchFinds)
{
    // The formality score is reached by two ways, the full analysis and the separate function, and
    // both must find the same signs. The texts hide markers inside longer words, mix letter case
    // and use contractions, since those are the places where two searches could drift apart. The
    // text is printed on failure because the loop runs through several.
    for (const QString &text :
         {QStringLiteral("Unlikely enthusiasm, don't worry. However it's fine."),
          QStringLiteral("NEVERTHELESS the coolest things... Yeah!"), QStringLiteral("Plain text.")})
        EXPECT_DOUBLE_EQ(StyleMeasurements::analyzeStyleHeuristically(text, WordNetLexicon()).formalityScore,
                         StyleMeasurements::calculateFormalityScore(text))
            << text.toStdString();
}

} // namespace
