/*
 * Pins down how a text is cut into chunks and worded into a prompt, how memories are made from it,
 * and how they are compared, stored as JSON and summed up. Memories come by two paths: text rules
 * applied straight to a document, and entries read from a model's JSON answer. Both take the
 * document id and the time from the caller, so the results can be compared exactly. Repeats are
 * weeded out by word overlap, either against memories already held or within one batch. The larger
 * sets of rules run as tables of named cases through parameterised fixtures.
 */
#include "app/context/MemoryExtraction.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// A fixed instant in UTC, so that creation times can be compared for equality whatever the clock
// and time zone of the machine.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
const QString documentId = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

// Gives each memory a new random id, so two memories built from the same type and content can
// still be told apart by id.
Memory memory(MemoryType type, const QString &content)
{
    return Memory{QUuid::createUuid(), type, content, documentId, 0.5, now};
}

/// `count` words: w0 w1 … joined by spaces.
QString wordsFrom(int first, int count)
{
    QStringList words;
    // Counting starts at `first`: wordsFrom(2, 8) gives w2 to w9. Two calls with shifted starts
    // therefore share a known number of words.
    for (int i = first; i < first + count; ++i)
        words.append(QStringLiteral("w%1").arg(i));
    return words.join(u' ');
}

TEST(Chunks, aTextOfExactlyTheLimitIsOneChunkWithoutPartLabel)
{
    // The limit of 6000 is inclusive. A single part out of one gets no "(Part" label in its
    // prompt.
    const QString text(6000, u'a');
    EXPECT_EQ(MemoryExtraction::splitIntoChunks(text), QStringList{text});
    EXPECT_FALSE(MemoryExtraction::chunkPrompt(text, 1, 1, false).contains(QStringLiteral("(Part")));
}

TEST(Chunks, oneLongParagraphWithoutSentenceBreaksStaysWhole)
{
    // One character over the limit, but with no sentence end to cut at. A chunk can therefore be
    // longer than 6000, and code that uses the chunks must not take the limit as a hard maximum.
    const QString text(6001, u'a');
    EXPECT_EQ(MemoryExtraction::splitIntoChunks(text), QStringList{text});
}

TEST(Chunks, countCharactersNotCodeUnits)
{
    QString text;
    // Each pass adds an "e" and a combining accent: two UTF-16 units, but one character to a
    // reader. The text has a size() of 10000 and 5000 characters, which is below the limit.
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("e\u0301");
    EXPECT_EQ(MemoryExtraction::splitIntoChunks(text).size(), 1);
}

TEST(Chunks, threeLargeParagraphsGiveThreeLabelledChunks)
{
    const QString paragraph(4000, u'p');
    // Two of these paragraphs with the blank line between them would take 8002 characters, so no
    // two can share a chunk. The blank lines at the cuts belong to no chunk.
    const QStringList chunks = MemoryExtraction::splitIntoChunks(paragraph + "\n\n" + paragraph + "\n\n" + paragraph);
    ASSERT_EQ(chunks, (QStringList{paragraph, paragraph, paragraph}));
    // Part numbers count from one while the list counts from zero, so chunks.at(1) is part 2. The
    // last argument picks the wording: true speaks of recently written content, false of new
    // document content.
    EXPECT_TRUE(MemoryExtraction::chunkPrompt(chunks.at(1), 2, 3, true)
                    .startsWith(QStringLiteral("Analyze the following recently written content (Part 2 of 3) and")));
}

TEST(Chunks, aLongParagraphIsCutAtSentencesAndTheRestJoinsTheNextParagraph)
{
    QStringList sentences;
    // Ninety sentences of 98 letters with ". " between them make 90 * 98 + 89 * 2 = 8998
    // characters, so the paragraph has to be cut. Sixty sentences take 5998, the most that fit in
    // one chunk. The letters run through the alphabet, so a lost or swapped sentence would show in
    // the comparison below.
    for (int i = 0; i < 90; ++i)
        sentences.append(QString(98, QChar(u'a' + i % 26)));
    const QString longParagraph = sentences.join(QStringLiteral(". "));
    const QString shortParagraph = QStringLiteral("A short closing paragraph.");
    const QStringList chunks = MemoryExtraction::splitIntoChunks(longParagraph + "\n\n" + shortParagraph);
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_LE(chunks.at(0).size(), 6000);
    EXPECT_TRUE(chunks.at(1).endsWith(QStringLiteral("\n\n") + shortParagraph));
    // The ". " at the cut is in neither chunk. Putting it back must give the source exactly, which
    // proves that no text is lost, repeated or moved.
    EXPECT_EQ(chunks.at(0) + QStringLiteral(". ") + chunks.at(1), longParagraph + "\n\n" + shortParagraph);
}

TEST(ChunkTexts, instructionsAndPromptReadAsWritten)
{
    // The match includes the blank lines on both sides, so it also fixes the place of the
    // new-document sentence directly before the list of types.
    EXPECT_TRUE(MemoryExtraction::chunkInstructions(false).contains(
        QStringLiteral("\n\nThis is the beginning of a new document.\n\nMemory Types:\n- style:")));
    EXPECT_TRUE(MemoryExtraction::chunkInstructions(true).endsWith(
        QStringLiteral("- Avoid generic statements like \"user writes about various topics\"")));
    // Compared whole, because each word and line break here is part of what the model is asked.
    // The body stands between two "---" lines.
    EXPECT_EQ(MemoryExtraction::chunkPrompt(QStringLiteral("Body"), 1, 1, false),
              QStringLiteral("Analyze the following new document content and extract significant memories about the "
                             "author's writing.\n\nContent:\n---\nBody\n---\n\nExtract memories that reveal: what the "
                             "user is currently working on, their writing style, topics of interest, any sources "
                             "they reference, and patterns in how they write."));
}

// One pair of memories with the outcome of both repeat checks. `survivesRecent` tells whether the
// fresh memory stays when compared with the cached one, `survivesBatch` whether both stay when
// they arrive together.
struct OverlapCase
{
    const char *name;
    MemoryType cachedType;
    QString cached;
    MemoryType freshType;
    QString fresh;
    bool survivesRecent;
    bool survivesBatch;
};

class Overlaps : public ::testing::TestWithParam<OverlapCase>
{
};

TEST_P(Overlaps, decideRepeats)
{
    const OverlapCase &row = GetParam();
    const Memory cached = memory(row.cachedType, row.cached);
    const Memory fresh = memory(row.freshType, row.fresh);
    // The same pair goes through both checks. The first returns what is left of the fresh list, so
    // one or none; the second returns what is left of the pair, so two or one.
    EXPECT_EQ(MemoryExtraction::withoutRepeatsOf({cached}, {fresh}).size(), row.survivesRecent ? 1 : 0);
    EXPECT_EQ(MemoryExtraction::deduplicateWithinBatch({cached, fresh}).size(), row.survivesBatch ? 2 : 1);
}

// Overlap is the number of shared words divided by the distinct words of both memories, ignoring
// letter case, and it counts between memories of the same type. In "sevenOfTen" the pair shares w0
// to w6 and has w0 to w9 in all, so 0.7: not above the cache threshold, but above the stricter one
// for a batch. Line feeds do not separate words, so "a\nb\nc" is one word and shares nothing with
// "a b c". Two memories without words have no overlap to divide and both stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, Overlaps,
    ::testing::Values(
        OverlapCase{"letterCaseOnly", MemoryType::Topic, "Writes about Rome", MemoryType::Topic, "writes ABOUT rome",
                    false, false},
        OverlapCase{"otherType", MemoryType::Topic, "Writes about Rome", MemoryType::Project, "writes about rome", true,
                    true},
        OverlapCase{"lineBreaksAreNoSeparator", MemoryType::Topic, "a b c", MemoryType::Topic, "a\nb\nc", true, true},
        // 6 in common of 10 distinct words: 0.6 survives both thresholds.
        OverlapCase{"sixOfTen", MemoryType::Style, wordsFrom(0, 8), MemoryType::Style, wordsFrom(2, 8), true, true},
        // 7 of 10: equal to the cache threshold (survives), above the batch threshold (dropped).
        OverlapCase{"sevenOfTen", MemoryType::Style, wordsFrom(0, 8) + " w8", MemoryType::Style,
                    wordsFrom(0, 7) + " w9", true, false},
        // 8 of 10.
        OverlapCase{"eightOfTen", MemoryType::Style, wordsFrom(0, 9), MemoryType::Style, wordsFrom(0, 8) + " w9", false,
                    false},
        OverlapCase{"bothEmpty", MemoryType::Style, "", MemoryType::Style, "   ", true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BatchRepeats, theFirstOfTwoCloseMemoriesSurvives)
{
    const Memory first = memory(MemoryType::Topic, QStringLiteral("likes old maps"));
    const Memory second = memory(MemoryType::Topic, QStringLiteral("likes old maps"));
    const QList<Memory> kept = MemoryExtraction::deduplicateWithinBatch({first, second});
    ASSERT_EQ(kept.size(), 1);
    // Type and content are equal, so the id is the one sign of which memory was kept. The order of
    // the batch decides: the earlier one wins.
    EXPECT_EQ(kept.first().id, first.id);
}

// `contents` lists the expected memories in the order the rules make them; an empty list means
// that no rule applies.
struct RulesCase
{
    const char *name;
    QString text;
    QStringList contents;
};

class TextRules : public ::testing::TestWithParam<RulesCase>
{
};

TEST_P(TextRules, makeMemories)
{
    QStringList contents;
    // The id and time passed in must come back unchanged on each memory. The contents are gathered
    // first and compared as one list, so order and number count too.
    for (const Memory &made : MemoryExtraction::extractHeuristically(GetParam().text, documentId, now)) {
        contents.append(made.content);
        EXPECT_EQ(made.sourceDocumentId, documentId);
        EXPECT_EQ(made.createdAt, now);
    }
    EXPECT_EQ(contents, GetParam().contents);
}

// A sentence of middling length, added to other cases so that the rules on short and long
// sentences stay silent and the expected list shows the heading or list rule alone.
const QString mediumSentence = QStringLiteral("This sentence has exactly fifteen words in it so the average stays in "
                                              "the middle band.");

// Heading text of 3 or 100 characters is refused, while 12 and 99 pass, counted without the hashes
// around it. Three list lines are needed, and "-" and "•" both count as markers. "Go. Now. Run
// fast." has 4 words in 3 sentences, about 1.3 each, so it counts as short; 26 words in one
// sentence count as long. In the last case five headings use up the limit, so neither the other
// headings nor the short sentences and list lines add a memory.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRules,
    ::testing::Values(
        RulesCase{"headingOfTwelve", "## Twelve chars\n" + mediumSentence, {"Writing about: Twelve chars"}},
        RulesCase{"headingTooShort", "### abc\n" + mediumSentence, {}},
        RulesCase{"headingOfNinetyNine",
                  "# " + QString(99, u'h') + "\n" + mediumSentence,
                  {"Writing about: " + QString(99, u'h')}},
        RulesCase{"headingOfHundred", "# " + QString(100, u'h') + "\n" + mediumSentence, {}},
        RulesCase{"trailingHashesTrimmed", "  ## Travel notes ##\n" + mediumSentence, {"Writing about: Travel notes"}},
        RulesCase{"shortSentences", "Go. Now. Run fast.", {"Prefers concise, shorter sentences"}},
        RulesCase{"longSentence",
                  QString("word ").repeated(26) + ".",
                  {"Tends to write longer, more complex sentences"}},
        RulesCase{"middleBand", mediumSentence, {}},
        RulesCase{"threeListLines",
                  "- one\n- two\n\u2022 three\n" + mediumSentence,
                  {"Frequently uses bullet points and lists for organization"}},
        RulesCase{"twoListLines", "- one\n* two\n" + mediumSentence, {}}, RulesCase{"noSentences", "", {}},
        RulesCase{"tenHeadingsKeepFive", QString("# Heading one\n").repeated(10) + "Go. Now.\n- a\n- b\n- c",
                  QStringList(5, "Writing about: Heading one")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ModelAnswers, entriesOfUnknownTypeOrOutOfBoundsAreDropped)
{
    // Bad entries are dropped one by one and the rest of the answer is kept. Of these six, an
    // unknown type, a confidence above 1 and a confidence given as text fall out, which leaves
    // three in their original order.
    const QJsonObject answer{
        {"memories",
         QJsonArray{QJsonObject{{"content", "Short, vivid sentences."}, {"type", "style"}, {"confidence", 0.9}},
                    QJsonObject{{"content", "Dropped"}, {"type", "mood"}, {"confidence", 0.5}},
                    QJsonObject{{"content", "Too sure"}, {"type", "topic"}, {"confidence", 1.5}},
                    QJsonObject{{"content", "No number"}, {"type", "topic"}, {"confidence", "high"}},
                    QJsonObject{{"content", QString("x\u0007y") + QString(1200, u'z')},
                                {"type", "topic"},
                                {"confidence", 0.1}},
                    QJsonObject{{"content", "Tides.\nMaps."}, {"type", "topic"}, {"confidence", 0.4}}}}};
    const QList<Memory> memories = MemoryExtraction::memoriesFromAnswer(answer, documentId, now);
    ASSERT_EQ(memories.size(), 3);
    EXPECT_EQ(memories.at(0).type, MemoryType::Style);
    EXPECT_DOUBLE_EQ(memories.at(0).confidence, 0.9);
    EXPECT_EQ(memories.at(0).sourceDocumentId, documentId);
    // The content holds 3 + 1200 = 1203 characters and is cut to 1000. The bell character between
    // x and y has become a space, so the result is "x y" followed by 997 times z.
    EXPECT_EQ(memories.at(1).content.size(), 1000);
    EXPECT_TRUE(memories.at(1).content.startsWith(QStringLiteral("x yz")));
    // A line break between sentences becomes a space instead of joining them.
    EXPECT_EQ(memories.at(2).content, QStringLiteral("Tides. Maps."));
}

TEST(MemoryTypes, rawValuesRoundTripAndOthersAreNone)
{
    for (MemoryType type :
         {MemoryType::Style, MemoryType::Topic, MemoryType::Sources, MemoryType::Project, MemoryType::Pattern})
        EXPECT_EQ(memoryTypeFromRaw(rawValue(type)), type);
    // Raw values are matched by exact case, so a capital letter is enough to make the type
    // unknown.
    EXPECT_EQ(memoryTypeFromRaw(QStringLiteral("Style")), std::nullopt);
    EXPECT_EQ(rawValue(MemoryType::Sources), QStringLiteral("sources"));
}

TEST(MemoryJson, keepsTheKeysInOrderLeavesOutAnAbsentSourceAndReadsBack)
{
    const Memory sourced{QUuid(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}")), MemoryType::Sources,
                         QStringLiteral("Cites \"Moby-Dick\"."), documentId, 0.75,
                         QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC)};
    // The bytes are compared as a whole, which fixes the key order, the upper-case id without
    // braces, and a UTC time with milliseconds. QJsonObject sorts its keys, so writing through it
    // would put "confidence" first and fail here.
    EXPECT_EQ(sourced.toJson(),
              QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","type":"sources","content":"Cites \"Moby-Dick\".",)"
                         R"("sourceDocumentId":"0F8FAD5B-D9CB-469F-A165-70867728950E","confidence":0.75,)"
                         R"("createdAt":"2023-11-14T22:13:20.123Z"})"));
    Memory loose = sourced;
    loose.sourceDocumentId.reset();
    EXPECT_FALSE(loose.toJson().contains("sourceDocumentId"));

    // Both forms must survive writing and reading, so an absent source comes back as absent and
    // not as an empty string. The value 0.75 is exact in binary, which allows a plain equality
    // check.
    for (const Memory &written : {sourced, loose}) {
        const std::optional<Memory> read = Memory::fromJson(written.toJson());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->id, written.id);
        EXPECT_EQ(read->type, written.type);
        EXPECT_EQ(read->content, written.content);
        EXPECT_EQ(read->sourceDocumentId, written.sourceDocumentId);
        EXPECT_EQ(read->confidence, written.confidence);
        EXPECT_EQ(read->createdAt, written.createdAt);
    }
    // Each replacement touches a single value, as "sources" occurs just in the type and not in the
    // key "sourceDocumentId". An unknown type or a confidence that is no number makes the whole
    // memory unreadable.
    EXPECT_FALSE(Memory::fromJson(QByteArray(sourced.toJson()).replace("sources", "mood")));
    EXPECT_FALSE(Memory::fromJson(QByteArray(sourced.toJson()).replace("0.75", "\"high\"")));
}

struct SummaryCase
{
    const char *name;
    UserContext context;
    QString text;
};

class Summaries : public ::testing::TestWithParam<SummaryCase>
{
};

TEST_P(Summaries, formatTheContext)
{
    EXPECT_EQ(GetParam().context.formattedSummary(), GetParam().text);
}

// An absent style leaves its line out, but a style that is present and empty still prints "Writing
// Style: ". An empty profile text and empty lists print nothing. The lines are joined by line
// feeds with none at the end, and the number that closes each context does not appear in the
// summary.
INSTANTIATE_TEST_SUITE_P(
    Cases, Summaries,
    ::testing::Values(SummaryCase{"nothing", UserContext{}, ""},
                      SummaryCase{"presentEmptyStyle", UserContext{"", {}, QString(), {}, 0}, "Writing Style: "},
                      SummaryCase{"topicsAndProject", UserContext{"", {"maps", "rivers"}, std::nullopt, {"Atlas"}, 3},
                                  "Recent Topics: maps, rivers\nActive Projects: Atlas"},
                      SummaryCase{"summaryFirst", UserContext{"A cartographer.", {"maps"}, std::nullopt, {"Atlas"}, 0},
                                  "User Profile: A cartographer.\nRecent Topics: maps\nActive Projects: Atlas"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
