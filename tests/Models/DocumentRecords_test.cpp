/*
 * Checks small value records and enumerations through their public functions: how a checkpoint
 * shortens a prompt, how diffs and transcripts travel to JSON and back, how raw enum texts are
 * read, and how PDF page sizes form ids, compare and hash. The JSON parts share a pattern: a
 * builder returns a valid object, round-trip tests show that it decodes, and parameterised tests
 * then break a single key and expect no value. Because the starting object is known to be valid, a
 * rejection can be put down to that one change. Time-dependent code runs under a manual clock.
 */
#include "Models/AgentAttachment.h"
#include "Models/AgentMessage.h"
#include "Models/DocumentCheckpoint.h"
#include "Models/DocumentDiff.h"
#include "Models/InlineDiff.h"
#include "Models/PDFPageSize.h"
#include "Models/TranscriptData.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"

#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The text must be a valid UUID, because the parse result is dereferenced without a check.
QUuid fixedId(const char *text)
{
    return *Uuid::parse(QString::fromLatin1(text));
}

// ---- DocumentCheckpoint ----

struct PreviewCase
{
    const char *name;
    QString request;
    QString expected;
};

// Length is counted in grapheme clusters, not in UTF-16 units, so a cut can't fall inside a
// character the user sees as one.
TEST(DocumentCheckpoint, PreviewKeepsTheFirstFiftyUserPerceivedCharacters)
{
    const QString accented = QStringLiteral("e\u0301"); // e + combining acute: one character
    // Three emoji of two UTF-16 units each and two joiners make 8 units, so the expected 50
    // clusters are 400 units long.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one cluster
    // In the flag row each repeat is two characters, an emoji and a flag made of two regional
    // indicators, so 30 repeats are 60 characters and 25 repeats are the first 50. In the line
    // feed row each repeat is three characters of one unit, so left(50) gives the same cut. The
    // rows of 49 and 50 pin the limit from both sides.
    const PreviewCase cases[] = {
        {"empty request", QString(), QString()},
        {"49 characters stay whole", QString(49, u'a'), QString(49, u'a')},
        {"50 characters stay whole", QString(50, u'b'), QString(50, u'b')},
        {"200 characters keep 50", QString(150, u'x') + QString(50, u'y'), QString(50, u'x')},
        {"combining marks count once", accented.repeated(60), accented.repeated(50)},
        {"emoji clusters are not split", family.repeated(51), family.repeated(50)},
        {"a flag after an emoji is one character",
         QStringLiteral("\U0001F467\U0001F1E9\U0001F1EA").repeated(30),
         QStringLiteral("\U0001F467\U0001F1E9\U0001F1EA").repeated(25)},
        {"line feeds count as characters", QStringLiteral("a\nb").repeated(30),
         QStringLiteral("a\nb").repeated(30).left(50)},
    };
    for (const PreviewCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DocumentCheckpoint::previewOf(c.request), c.expected);
    }
}

TEST(DocumentCheckpoint, MakeTakesAFreshIdAndTheCurrentTime)
{
    ManualClock clock;
    // Must be in place before make() is called, so that createdAt can be compared exactly with
    // clock.now(). It is declared after the clock and therefore destroyed before it.
    ScopedClock scope(clock);
    const QUuid documentId = Uuid::random();

    const DocumentCheckpoint first =
        DocumentCheckpoint::make(documentId, QStringLiteral("body"), QStringLiteral("Title"), QString(200, u'r'));
    // Same document, body and title as the first checkpoint, so the differing ids show that an id
    // belongs to the checkpoint and isn't derived from its content.
    const DocumentCheckpoint second =
        DocumentCheckpoint::make(documentId, QStringLiteral("body"), QStringLiteral("Title"), QStringLiteral("short"));

    EXPECT_FALSE(first.id.isNull());
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.documentId, documentId);
    EXPECT_EQ(first.content, QStringLiteral("body"));
    EXPECT_EQ(first.title, QStringLiteral("Title"));
    EXPECT_EQ(first.createdAt, clock.now());
    EXPECT_EQ(first.promptPreview, QString(50, u'r'));
    EXPECT_EQ(second.promptPreview, QStringLiteral("short"));
}

// ---- DocumentDiff ----

DocumentDiff sampleDiff()
{
    return DocumentDiff(fixedId("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"),
                        fixedId("11111111-2222-4333-8444-555555555555"), QStringLiteral("Notes"),
                        QStringLiteral("old \"text\"\n"), QStringLiteral("new text \u00e9"),
                        QStringLiteral("Tightened the wording"));
}

TEST(DocumentDiff, JsonHasOneKeyPerFieldWithUpperCaseIds)
{
    const QJsonObject json = sampleDiff().toJson();
    // QJsonObject returns its keys sorted, so the expected list has to be alphabetical. There are
    // six keys because replacesWholeDocument is written only when it is true.
    EXPECT_EQ(json.keys(), (QStringList{"documentId", "documentTitle", "explanation", "id", "modifiedText",
                                        "originalText"}));
    EXPECT_EQ(json.value("id").toString(), QStringLiteral("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"));
    EXPECT_EQ(json.value("documentId").toString(), QStringLiteral("11111111-2222-4333-8444-555555555555"));
    EXPECT_EQ(json.value("originalText").toString(), QStringLiteral("old \"text\"\n"));
}

TEST(DocumentDiff, JsonRoundTripKeepsEveryField)
{
    const DocumentDiff diff = sampleDiff();
    const std::optional<DocumentDiff> decoded = DocumentDiff::fromJson(diff.toJson());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->id, diff.id);
    EXPECT_EQ(decoded->documentId, diff.documentId);
    EXPECT_EQ(decoded->documentTitle, diff.documentTitle);
    EXPECT_EQ(decoded->originalText, diff.originalText);
    EXPECT_EQ(decoded->modifiedText, diff.modifiedText);
    EXPECT_EQ(decoded->explanation, diff.explanation);
}

// Ids are compared as UUID values, so the lower-case text decodes to the same id as the upper-case
// one that toJson writes.
TEST(DocumentDiff, DecodingIgnoresExtraKeysAndReadsLowerCaseIds)
{
    QJsonObject json = sampleDiff().toJson();
    json.insert("confidence", 0.9);
    json.insert("id", QStringLiteral("0a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9"));
    const std::optional<DocumentDiff> decoded = DocumentDiff::fromJson(json);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->id, sampleDiff().id);
}

// One way to spoil a valid diff: the key to touch and the value to put there. The name becomes
// part of the test name, so it may hold only letters, digits and underscores.
struct DiffBreak
{
    const char *name;
    const char *key;
    QJsonValue value; // Undefined removes the key
};

class DocumentDiffRejects : public ::testing::TestWithParam<DiffBreak>
{
};

// Starts from a complete, valid object and changes one key, so no other defect can cause the
// rejection.
TEST_P(DocumentDiffRejects, MalformedObject)
{
    QJsonObject json = sampleDiff().toJson();
    if (GetParam().value.isUndefined())
        json.remove(QString::fromLatin1(GetParam().key));
    else
        json.insert(QString::fromLatin1(GetParam().key), GetParam().value);
    EXPECT_FALSE(DocumentDiff::fromJson(json).has_value());
}

// Null doesn't count as an empty explanation, and numbers or arrays aren't converted to text. The
// braced id is refused although it is the form QUuid::toString() writes by default. The last row
// covers an optional key: replacesWholeDocument may be absent, but when present it must be a real
// boolean, so the text "true" fails the whole object.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentDiffRejects,
    ::testing::Values(DiffBreak{"missingId", "id", QJsonValue::Undefined},
                      DiffBreak{"missingDocumentId", "documentId", QJsonValue::Undefined},
                      DiffBreak{"missingDocumentTitle", "documentTitle", QJsonValue::Undefined},
                      DiffBreak{"missingOriginalText", "originalText", QJsonValue::Undefined},
                      DiffBreak{"missingModifiedText", "modifiedText", QJsonValue::Undefined},
                      DiffBreak{"missingExplanation", "explanation", QJsonValue::Undefined},
                      DiffBreak{"nullExplanation", "explanation", QJsonValue::Null},
                      DiffBreak{"numberTitle", "documentTitle", 3},
                      DiffBreak{"arrayModifiedText", "modifiedText", QJsonArray{"a"}},
                      DiffBreak{"idNotUuidText", "id", "not-a-uuid"},
                      DiffBreak{"idInBraces", "documentId", "{11111111-2222-4333-8444-555555555555}"},
                      DiffBreak{"idAsNumber", "id", 42},
                      DiffBreak{"wholeDocumentFlagAsText", "replacesWholeDocument", "true"}),
    [](const ::testing::TestParamInfo<DiffBreak> &info) { return std::string(info.param.name); });

// False is stored as a missing key, and a missing key reads back as false. Writing false
// explicitly would break the check that a snippet edit has no such key.
TEST(DocumentDiff, AWholeDocumentRewriteKeepsItsFlagAndASnippetEditWritesNone)
{
    DocumentDiff whole = sampleDiff();
    whole.replacesWholeDocument = true;
    const QJsonObject json = whole.toJson();
    EXPECT_EQ(json.value("replacesWholeDocument"), QJsonValue(true));
    ASSERT_TRUE(DocumentDiff::fromJson(json).has_value());
    EXPECT_TRUE(DocumentDiff::fromJson(json)->replacesWholeDocument);
    EXPECT_FALSE(sampleDiff().toJson().contains("replacesWholeDocument"));
    EXPECT_FALSE(DocumentDiff::fromJson(sampleDiff().toJson())->replacesWholeDocument);
}

TEST(DocumentDiff, EmptyObjectFailsToDecode)
{
    EXPECT_FALSE(DocumentDiff::fromJson(QJsonObject()).has_value());
}

// ---- TranscriptData ----

QJsonObject transcriptJson()
{
    return QJsonObject{
        {"id", "0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"},
        {"text", "Remember to call Anna"},
        {"recordedAt", "2026-01-02T03:04:05Z"},
        {"duration", 12.5},
        {"isProcessed", false},
    };
}

TEST(TranscriptData, DecodesWithoutOptionsAndWritesNoOptionsKeyAgain)
{
    const std::optional<TranscriptData> decoded = TranscriptData::fromJson(transcriptJson());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->id, fixedId("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"));
    EXPECT_EQ(decoded->text, QStringLiteral("Remember to call Anna"));
    EXPECT_EQ(decoded->recordedAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(decoded->duration, 12.5);
    EXPECT_FALSE(decoded->isProcessed);
    EXPECT_FALSE(decoded->processingOptions.has_value());
    // Comparing whole objects catches an extra options key as well as any change in how the id,
    // date or duration is written.
    EXPECT_EQ(decoded->toJson(), transcriptJson());
}

// An explicit null means the same as a missing key here, unlike the required fields, which need a
// value of their type.
TEST(TranscriptData, NullOptionsReadAsNone)
{
    QJsonObject json = transcriptJson();
    json.insert("processingOptions", QJsonValue::Null);
    const std::optional<TranscriptData> decoded = TranscriptData::fromJson(json);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->processingOptions.has_value());
}

// No options and an empty set are different states: the empty set is written as an empty array and
// must come back as a set with a value.
TEST(TranscriptData, JsonRoundTripKeepsOptionsIncludingAnEmptySet)
{
    const QDateTime recordedAt(QDate(2025, 12, 31), QTime(23, 59, 59), Qt::UTC);
    const std::optional<QSet<TranscriptProcessingOption>> optionSets[] = {
        QSet<TranscriptProcessingOption>{},
        QSet<TranscriptProcessingOption>{TranscriptProcessingOption::sortItOut},
        QSet<TranscriptProcessingOption>{TranscriptProcessingOption::summarize,
                                         TranscriptProcessingOption::turnIntoNotes,
                                         TranscriptProcessingOption::sortItOut},
    };
    // Every entry holds a set, so options can be dereferenced without a check. An entry of
    // std::nullopt would break the loop.
    for (const auto &options : optionSets) {
        SCOPED_TRACE(options->size());
        const TranscriptData transcript(Uuid::random(), QStringLiteral("text"), recordedAt, 3.25, true, options);
        const QJsonObject json = transcript.toJson();
        EXPECT_EQ(json.value("recordedAt").toString(), QStringLiteral("2025-12-31T23:59:59Z"));
        // Only the number of entries is checked on the JSON side, as a QSet has no fixed iteration
        // order. The contents are compared as sets after decoding.
        EXPECT_EQ(json.value("processingOptions").toArray().size(), options->size());

        const std::optional<TranscriptData> decoded = TranscriptData::fromJson(json);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->id, transcript.id);
        EXPECT_EQ(decoded->recordedAt, recordedAt);
        EXPECT_EQ(decoded->duration, 3.25);
        EXPECT_TRUE(decoded->isProcessed);
        EXPECT_EQ(decoded->processingOptions, options);
    }
}

TEST(TranscriptData, WritesDatesInUtc)
{
    // The zone is given as an offset of 7200 seconds, so 05:04:05 local time is 03:04:05 in UTC.
    const QDateTime recordedAt(QDate(2026, 1, 2), QTime(5, 4, 5), QTimeZone(2 * 3600));
    const TranscriptData transcript(Uuid::random(), QString(), recordedAt, 0, false, std::nullopt);
    EXPECT_EQ(transcript.toJson().value("recordedAt").toString(), QStringLiteral("2026-01-02T03:04:05Z"));
}

struct DateCase
{
    const char *name;
    const char *text;
    qint64 msecsAfterBase; // -1: decoding fails
};

// Each row is read into a transcript and compared with the base time plus an offset in
// milliseconds. For example, 01:04:05.5 at -02:00 is 03:04:05.5 in UTC, so 500 is expected. The
// microsecond row expects 123, since QDateTime holds whole milliseconds. Seconds and a zone are
// required, a decimal point needs digits after it, and the trailing line feed shows that the whole
// text must match.
TEST(TranscriptData, ReadsIsoDatesWithAndWithoutFractionalSeconds)
{
    const QDateTime base(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const DateCase cases[] = {
        {"whole seconds", "2026-01-02T03:04:05Z", 0},
        {"milliseconds", "2026-01-02T03:04:05.250Z", 250},
        {"microseconds", "2026-01-02T03:04:05.123456Z", 123},
        {"offset", "2026-01-02T05:04:05+02:00", 0},
        {"offset with fraction", "2026-01-02T01:04:05.5-02:00", 500},
        {"no zone", "2026-01-02T03:04:05", -1},
        {"date only", "2026-01-02", -1},
        {"no seconds", "2026-01-02T03:04Z", -1},
        {"empty fraction", "2026-01-02T03:04:05.Z", -1},
        {"impossible day", "2026-02-30T03:04:05Z", -1},
        {"trailing line feed", "2026-01-02T03:04:05Z\n", -1},
        {"not a date", "yesterday", -1},
    };
    for (const DateCase &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject json = transcriptJson();
        json.insert("recordedAt", QString::fromLatin1(c.text));
        const std::optional<TranscriptData> decoded = TranscriptData::fromJson(json);
        // Covers both outcomes in one line: a row with -1 must fail to decode, and one with 0 or
        // more must succeed. The test below then only needs to look at the date when there is one.
        ASSERT_EQ(decoded.has_value(), c.msecsAfterBase >= 0);
        if (decoded) {
            EXPECT_EQ(decoded->recordedAt, base.addMSecs(c.msecsAfterBase));
        }
    }
}

// Works like DiffBreak, but is applied to the transcript object.
struct TranscriptBreak
{
    const char *name;
    const char *key;
    QJsonValue value; // Undefined removes the key
};

class TranscriptDataRejects : public ::testing::TestWithParam<TranscriptBreak>
{
};

TEST_P(TranscriptDataRejects, MalformedObject)
{
    QJsonObject json = transcriptJson();
    if (GetParam().value.isUndefined())
        json.remove(QString::fromLatin1(GetParam().key));
    else
        json.insert(QString::fromLatin1(GetParam().key), GetParam().value);
    EXPECT_FALSE(TranscriptData::fromJson(json).has_value());
}

// Types are strict: 1 isn't accepted as true, nor "12.5" as a number. The numeric recordedAt is
// the same instant as the valid text, in seconds since the epoch, and is refused because of its
// type alone. One unknown option rejects the whole transcript instead of being skipped, even next
// to a known one, and option texts are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptDataRejects,
    ::testing::Values(TranscriptBreak{"missingId", "id", QJsonValue::Undefined},
                      TranscriptBreak{"missingText", "text", QJsonValue::Undefined},
                      TranscriptBreak{"missingRecordedAt", "recordedAt", QJsonValue::Undefined},
                      TranscriptBreak{"missingDuration", "duration", QJsonValue::Undefined},
                      TranscriptBreak{"missingIsProcessed", "isProcessed", QJsonValue::Undefined},
                      TranscriptBreak{"badId", "id", "0A1B2C3D"},
                      TranscriptBreak{"durationAsText", "duration", "12.5"},
                      TranscriptBreak{"isProcessedAsNumber", "isProcessed", 1},
                      TranscriptBreak{"recordedAtAsNumber", "recordedAt", 1767323045},
                      TranscriptBreak{"optionWithCapital", "processingOptions", QJsonArray{"Summarize"}},
                      TranscriptBreak{"oneUnknownAmongKnown", "processingOptions",
                                      QJsonArray{"summarize", "translate"}},
                      TranscriptBreak{"optionAsNumber", "processingOptions", QJsonArray{0}},
                      TranscriptBreak{"optionsNotArray", "processingOptions", "summarize"}),
    [](const ::testing::TestParamInfo<TranscriptBreak> &info) { return std::string(info.param.name); });

// ---- Enumerations ----

TEST(TranscriptProcessingOption, RawValuesReadBackExactly)
{
    EXPECT_EQ(rawValue(TranscriptProcessingOption::turnIntoNotes), QStringLiteral("turnIntoNotes"));
    EXPECT_EQ(displayName(TranscriptProcessingOption::turnIntoNotes), QStringLiteral("Turn into Notes"));
    for (TranscriptProcessingOption option : allTranscriptProcessingOptions()) {
        SCOPED_TRACE(rawValue(option).toStdString());
        EXPECT_EQ(transcriptProcessingOptionFromRawValue(rawValue(option)), option);
        EXPECT_FALSE(transcriptProcessingOptionFromRawValue(rawValue(option).toUpper()).has_value());
    }
    EXPECT_EQ(allTranscriptProcessingOptions().size(), 3);
    EXPECT_FALSE(transcriptProcessingOptionFromRawValue(QString()).has_value());
    EXPECT_FALSE(transcriptProcessingOptionFromRawValue(QStringLiteral("Turn into Notes")).has_value());
}

// "User" fails because of its capital letter, while "system" isn't a role at all. Adding a role
// means updating the count.
TEST(AgentRole, RawValuesReadBackExactly)
{
    EXPECT_EQ(allAgentRoles().size(), 3);
    for (AgentRole role : allAgentRoles()) {
        SCOPED_TRACE(rawValue(role).toStdString());
        EXPECT_EQ(agentRoleFromRawValue(rawValue(role)), role);
    }
    EXPECT_EQ(agentRoleFromRawValue(QStringLiteral("assistant")), AgentRole::assistant);
    EXPECT_FALSE(agentRoleFromRawValue(QStringLiteral("User")).has_value());
    EXPECT_FALSE(agentRoleFromRawValue(QStringLiteral("system")).has_value());
}

// The last two lines show that neither a difference in case nor a leading space is forgiven.
TEST(AttachmentStatus, RawValuesReadBackExactly)
{
    EXPECT_EQ(allAttachmentStatuses().size(), 3);
    for (AttachmentStatus status : allAttachmentStatuses()) {
        SCOPED_TRACE(rawValue(status).toStdString());
        EXPECT_EQ(attachmentStatusFromRawValue(rawValue(status)), status);
    }
    EXPECT_EQ(attachmentStatusFromRawValue(QStringLiteral("chunkedSummary")), AttachmentStatus::chunkedSummary);
    EXPECT_FALSE(attachmentStatusFromRawValue(QStringLiteral("fulltext")).has_value());
    EXPECT_FALSE(attachmentStatusFromRawValue(QStringLiteral(" fullText")).has_value());
}

// ---- PDFPageSize ----

struct IdCase
{
    const char *name;
    PDFPageSize size;
    const char *id;
};

// The id is built from the numbers themselves, so the text has to tell different doubles apart.
// 0.1 + 0.2 needs all 17 digits to read back as the same double, while 595.5 stays short.
// Exponents aren't used: 1e-7 is written as 0.0000001. Negative zero is written as 0.0, because
// two sizes that compare equal should share an id.
TEST(PDFPageSize, IdsWriteShortestNumberText)
{
    const IdCase cases[] = {
        {"named", PDFPageSize::a5(), "a5"},
        {"whole numbers keep one digit", PDFPageSize::custom(612, 792), "custom_612.0_792.0"},
        {"fractions stay short", PDFPageSize::custom(595.5, 0.25), "custom_595.5_0.25"},
        {"round-trip digits", PDFPageSize::custom(0.1 + 0.2, 841.89), "custom_0.30000000000000004_841.89"},
        {"negative zero reads as zero, like equality", PDFPageSize::custom(0, -0.0), "custom_0.0_0.0"},
        {"negative", PDFPageSize::custom(-10, 3), "custom_-10.0_3.0"},
        {"plain digits for large and tiny sizes", PDFPageSize::custom(100000, 1e-7), "custom_100000.0_0.0000001"},
    };
    for (const IdCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.size.id(), QString::fromLatin1(c.id));
    }
}

// Letter also measures 612 by 792, so size() matches, yet the two values are unequal: being custom
// or named is part of the identity, not just the dimensions.
TEST(PDFPageSize, CustomSizeEqualInNumbersIsNotTheNamedSize)
{
    const PDFPageSize custom = PDFPageSize::custom(612, 792);
    EXPECT_EQ(custom.size(), PDFPageSize::letter().size());
    EXPECT_FALSE(custom == PDFPageSize::letter());
    EXPECT_TRUE(custom != PDFPageSize::letter());
    EXPECT_EQ(custom.displayName(), QStringLiteral("Custom"));
    EXPECT_EQ(PDFPageSize::custom(300.5, 400).size(), QSizeF(300.5, 400));
}

// Width and height aren't interchangeable, so 100 by 200 differs from 200 by 100. Negative and
// positive zero count as equal, which the id and the hash have to follow.
TEST(PDFPageSize, EqualityComparesCaseAndCustomDimensions)
{
    EXPECT_EQ(PDFPageSize::a4(), PDFPageSize::a4());
    EXPECT_NE(PDFPageSize::a4(), PDFPageSize::a5());
    EXPECT_NE(PDFPageSize::letter(), PDFPageSize::legal());
    EXPECT_EQ(PDFPageSize::custom(100, 200), PDFPageSize::custom(100, 200));
    EXPECT_NE(PDFPageSize::custom(100, 200), PDFPageSize::custom(200, 100));
    EXPECT_NE(PDFPageSize::custom(100, 200), PDFPageSize::custom(100, 200.5));
    EXPECT_EQ(PDFPageSize::custom(-0.0, 0), PDFPageSize::custom(0, -0.0));
}

TEST(PDFPageSize, HashAgreesWithEquality)
{
    // Negative zero has a different bit pattern from zero, so hashing the raw bits would give
    // equal sizes different hashes and make set lookups miss. Both calls use the same seed, as
    // hashes are comparable only then.
    EXPECT_EQ(qHash(PDFPageSize::custom(-0.0, 5), 7), qHash(PDFPageSize::custom(0, 5), 7));
    EXPECT_EQ(qHash(PDFPageSize::custom(5, -0.0), 7), qHash(PDFPageSize::custom(5, 0), 7));
    EXPECT_EQ(qHash(PDFPageSize::legal(), 7), qHash(PDFPageSize::legal(), 7));

    const QSet<PDFPageSize> sizes{PDFPageSize::a4(),          PDFPageSize::a5(),
                                  PDFPageSize::letter(),      PDFPageSize::legal(),
                                  PDFPageSize::custom(612, 792), PDFPageSize::custom(-0.0, 1),
                                  PDFPageSize::custom(0, 1),  PDFPageSize::a4()};
    // Eight values go in and six remain: a4 appears twice, and the custom sizes with widths -0.0
    // and 0 are equal. Letter and custom 612 by 792 both stay.
    EXPECT_EQ(sizes.size(), 6);
    EXPECT_TRUE(sizes.contains(PDFPageSize::custom(612, 792)));
    EXPECT_TRUE(sizes.contains(PDFPageSize::custom(0, 1)));
    EXPECT_FALSE(sizes.contains(PDFPageSize::custom(792, 612)));
}

} // namespace
