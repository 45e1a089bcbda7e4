/*
 * Tests how ImageAttachmentModel moves between a record, its fenced text block and JSON, and how
 * CodableNSRange moves through JSON. Most text tests build a block with block(), read it with
 * fromKvmlBlock and compare the fields, or take sampleRecord(), change one field and look at what
 * kvmlBlock writes. The two formats differ in strictness: text falls back to defaults for
 * everything except the storage id and drops fractions on writing, while JSON keeps exact values
 * and refuses a record with a missing or malformed key. The corner radius is limited to 0 to 24 by
 * the constructor and the text reader, but not by direct assignment, the writer or JSON. Text
 * carries no creation time, so tests that check it after a read must first install a fixed clock.
 */
#include "Models/ImageAttachmentModel.h"

#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "support/TestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>

namespace {

// Parsed from lower case, while the expected blocks and JSON below spell the same id in upper
// case, so the tests also pin the case that is written.
const QUuid sampleId = QUuid::fromString(QStringLiteral("ba7816bf-8f01-5fea-8141-40de5dae2223"));
const QDateTime clockTime = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

// The body must come without a trailing line break, because one is added before the closing
// dashes. The result itself ends right after the last fence, which is also how kvmlBlock ends its
// output.
QString block(const QString &body)
{
    return QStringLiteral("```korvex-image\n---\n") + body + QStringLiteral("\n---\n```");
}

// The size, radius and alt text equal the reader's defaults, and the original size equals the
// size. A test can therefore change one field and know that any difference in the output comes
// from that change.
ImageAttachmentModel sampleRecord()
{
    return ImageAttachmentModel(sampleId, QStringLiteral("img1"), QSizeF(400, 300), QSizeF(400, 300),
                                QPointF(0, 0), 8, QString(), clockTime);
}

// One row of the reader table: the text to read and the fields expected from it. When storageId is
// empty the test stops after checking that no record came back, so the remaining values of such a
// row are never compared.
struct ReadCase
{
    const char *name;
    // The complete text, fences included, so that a row can also vary the line breaks around the
    // fences.
    QString blockText;
    std::optional<QString> storageId; // none: the reader gives no record
    QSizeF size;
    // Equals size unless the block has both original lines. If both are there but not numbers,
    // each becomes 0 instead of falling back to size.
    QSizeF originalSize;
    // The value after limiting to 0 to 24, so a block with 40 expects 24 here.
    double cornerRadius;
    QString altText;
    std::optional<QUuid> id; // none: a fresh random id
    bool roundTrips;         // writing the record and reading it back gives the same record
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as ReadCase. Without it a failing row would be printed as raw bytes instead of its
// name.
void PrintTo(const ReadCase &row, std::ostream *out)
{
    *out << row.name;
}

// Holds the time still at clockTime for each row. The reader stamps createdAt from the clock, so
// without this the createdAt check would fail, and two reads of one block could differ in time
// alone.
class ImageBlockReader : public ::testing::TestWithParam<ReadCase>
{
protected:
    // Must be declared before scopedClock, which is built from it. Members are constructed in this
    // order and destroyed in reverse, so the clock outlives the scope that refers to it.
    ManualClock clock{clockTime};
    ScopedClock scopedClock{clock};
};

TEST_P(ImageBlockReader, ReadsFieldsAndRoundTrips)
{
    const ReadCase &row = GetParam();
    const auto record = ImageAttachmentModel::fromKvmlBlock(row.blockText);
    ASSERT_EQ(record.has_value(), row.storageId.has_value());
    if (!record)
        return;

    EXPECT_EQ(record->storageId, *row.storageId);
    // Width and height are compared as plain doubles because QSizeF's own equality is fuzzy and
    // would accept tiny differences.
    EXPECT_EQ(record->size.width(), row.size.width());
    EXPECT_EQ(record->size.height(), row.size.height());
    EXPECT_EQ(record->originalSize.width(), row.originalSize.width());
    EXPECT_EQ(record->originalSize.height(), row.originalSize.height());
    EXPECT_EQ(record->cornerRadius, row.cornerRadius);
    EXPECT_EQ(record->altText, row.altText);
    EXPECT_EQ(record->position, QPointF(0, 0));
    EXPECT_EQ(record->createdAt, clockTime);
    if (row.id) {
        EXPECT_EQ(record->id, *row.id);
    } else {
        EXPECT_FALSE(record->id.isNull());
        // Reading the same text again must give another id. This tells a fresh random id from a
        // fixed fallback, which the null check alone would let through.
        EXPECT_NE(ImageAttachmentModel::fromKvmlBlock(row.blockText)->id, record->id);
    }

    // The writer puts the id into the block, so even a record that got a random id keeps it on the
    // second read and can compare equal.
    const auto reread = ImageAttachmentModel::fromKvmlBlock(record->kvmlBlock());
    ASSERT_TRUE(reread.has_value());
    // Compares with the row's flag instead of demanding equality, since fractions are lost on
    // writing: a width of 12.7 is written as 12 and so reads back different.
    EXPECT_EQ(*reread == *record, row.roundTrips) << record->kvmlBlock().toStdString();
}

// Size and original size differ, so a reader that ignored the original lines would be caught. The
// random test further down also cuts this body at arbitrary points.
const QString fullBody = QStringLiteral("id: BA7816BF-8F01-5FEA-8141-40DE5DAE2223\n"
                                        "storageId: img1\n"
                                        "width: 200\n"
                                        "height: 100\n"
                                        "cornerRadius: 12\n"
                                        "altText: \"A cat\"\n"
                                        "originalWidth: 800\n"
                                        "originalHeight: 400");

// The last line for a key wins even when its value is bad: width 10 followed by "wide" gives the
// default 400, not 10, and a malformed last id discards an earlier good one. Original sizes count
// only as a pair, so originalWidth 99 alone leaves the original equal to the size. Numbers may
// have a sign, an exponent or a bare point, as in ".5" or "1.e1", but "inf", "nan", hex, units and
// full-width digits take the default. One outer pair of quotes is removed from alt text, and inner
// quotes stay.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ImageBlockReader,
    ::testing::Values(
        ReadCase{"OnlyStorageIdTakesDefaults", block(QStringLiteral("storageId: img1")), QStringLiteral("img1"),
                 QSizeF(400, 300), QSizeF(400, 300), 8, QString(), std::nullopt, true},
        ReadCase{"AllFields", block(fullBody), QStringLiteral("img1"), QSizeF(200, 100), QSizeF(800, 400), 12,
                 QStringLiteral("A cat"), sampleId, true},
        ReadCase{"LowerCaseIdAndNoSpaceAfterKeys",
                 block(QStringLiteral("id:ba7816bf-8f01-5fea-8141-40de5dae2223\nstorageId:img1")),
                 QStringLiteral("img1"), QSizeF(400, 300), QSizeF(400, 300), 8, QString(), sampleId, true},
        ReadCase{"MalformedIdGivesRandomId", block(QStringLiteral("id: not-an-id\nstorageId: img1")),
                 QStringLiteral("img1"), QSizeF(400, 300), QSizeF(400, 300), 8, QString(), std::nullopt, true},
        ReadCase{"MalformedLastIdClearsEarlierId",
                 block(QStringLiteral("id: BA7816BF-8F01-5FEA-8141-40DE5DAE2223\nstorageId: img1\nid: {x}")),
                 QStringLiteral("img1"), QSizeF(400, 300), QSizeF(400, 300), 8, QString(), std::nullopt, true},
        ReadCase{"RadiusAboveRangeClampsTo24", block(QStringLiteral("storageId: a\ncornerRadius: 40")),
                 QStringLiteral("a"), QSizeF(400, 300), QSizeF(400, 300), 24, QString(), std::nullopt, true},
        ReadCase{"NegativeRadiusClampsTo0", block(QStringLiteral("storageId: a\ncornerRadius: -3")),
                 QStringLiteral("a"), QSizeF(400, 300), QSizeF(400, 300), 0, QString(), std::nullopt, true},
        ReadCase{"FractionalWidthKeptUntilWritten", block(QStringLiteral("storageId: a\nwidth: 12.7")),
                 QStringLiteral("a"), QSizeF(12.7, 300), QSizeF(12.7, 300), 8, QString(), std::nullopt, false},
        ReadCase{"NumberForms", block(QStringLiteral("storageId: a\nwidth: 4e2\nheight: +3.0E1\ncornerRadius: .5")),
                 QStringLiteral("a"), QSizeF(400, 30), QSizeF(400, 30), 0.5, QString(), std::nullopt, false},
        ReadCase{"SignedExponentAndBlankForms",
                 block(QStringLiteral("storageId: a\r\nwidth:\t+1E+2\u00a0\r\nheight: 2.5e1\r\ncornerRadius: 1.e1\r\n"
                                      "originalWidth: -5e-1\r\noriginalHeight: 1e-400")),
                 QStringLiteral("a"), QSizeF(100, 25), QSizeF(-0.5, 0), 10, QString(), std::nullopt, false},
        ReadCase{"NumberWordsAndOtherDigitsTakeDefaults",
                 block(QStringLiteral("storageId: a\nwidth: inf\nheight: -nan\ncornerRadius: \uff11\n"
                                      "originalWidth: 1 0\noriginalHeight: +-2")),
                 QStringLiteral("a"), QSizeF(400, 300), QSizeF(0, 0), 8, QString(), std::nullopt, true},
        ReadCase{"NotNumbersTakeDefaults",
                 block(QStringLiteral("storageId: a\nwidth: 400px\nheight:\ncornerRadius: nan\n"
                                      "originalWidth: 0x10\noriginalHeight: 1e")),
                 QStringLiteral("a"), QSizeF(400, 300), QSizeF(0, 0), 8, QString(), std::nullopt, true},
        ReadCase{"OriginalWidthAloneGivesSize", block(QStringLiteral("storageId: a\nwidth: 10\noriginalWidth: 99")),
                 QStringLiteral("a"), QSizeF(10, 300), QSizeF(10, 300), 8, QString(), std::nullopt, true},
        ReadCase{"LastWidthWins", block(QStringLiteral("storageId: a\nwidth: 10\nwidth: 20")), QStringLiteral("a"),
                 QSizeF(20, 300), QSizeF(20, 300), 8, QString(), std::nullopt, true},
        ReadCase{"LastWidthNotANumberSetsDefault", block(QStringLiteral("storageId: a\nwidth: 10\nwidth: wide")),
                 QStringLiteral("a"), QSizeF(400, 300), QSizeF(400, 300), 8, QString(), std::nullopt, true},
        ReadCase{"QuotedAltTextKeepsInnerQuotes",
                 block(QStringLiteral("storageId: a\naltText: \"say \"hi\" now\"")), QStringLiteral("a"),
                 QSizeF(400, 300), QSizeF(400, 300), 8, QStringLiteral("say \"hi\" now"), std::nullopt, true},
        ReadCase{"UnquotedAltTextUnchanged", block(QStringLiteral("storageId: a\naltText: plain \"text")),
                 QStringLiteral("a"), QSizeF(400, 300), QSizeF(400, 300), 8, QStringLiteral("plain \"text"),
                 std::nullopt, true},
        ReadCase{"LoneQuoteAltTextIsEmpty", block(QStringLiteral("storageId: a\naltText: \"")), QStringLiteral("a"),
                 QSizeF(400, 300), QSizeF(400, 300), 8, QString(), std::nullopt, true},
        ReadCase{"IndentedKeysAndOtherLineBreaks",
                 QStringLiteral("```korvex-image\r\n  ---\r\n\tstorageId: a \u2028 width: 50\u00a0\u2029"
                                "\u000b height: 60\f---\u0085```"),
                 QStringLiteral("a"), QSizeF(50, 60), QSizeF(50, 60), 8, QString(), std::nullopt, true},
        ReadCase{"KeysAreCaseSensitive", block(QStringLiteral("storageId: a\nWidth: 50\nStorageId: b")),
                 QStringLiteral("a"), QSizeF(400, 300), QSizeF(400, 300), 8, QString(), std::nullopt, true},
        ReadCase{"FenceLikeLinesAreSkipped", block(QStringLiteral("```width: 50\nstorageId: a\n--- width: 70")),
                 QStringLiteral("a"), QSizeF(400, 300), QSizeF(400, 300), 8, QString(), std::nullopt, true},
        ReadCase{"EmptyStorageIdGivesNothing", block(QStringLiteral("storageId:   ")), std::nullopt, {}, {}, 0, {},
                 std::nullopt, false},
        ReadCase{"MissingStorageIdGivesNothing", block(QStringLiteral("width: 10")), std::nullopt, {}, {}, 0, {},
                 std::nullopt, false},
        ReadCase{"LastStorageIdEmptyGivesNothing", block(QStringLiteral("storageId: a\nstorageId:")), std::nullopt,
                 {}, {}, 0, {}, std::nullopt, false},
        ReadCase{"EmptyTextGivesNothing", QString(), std::nullopt, {}, {}, 0, {}, std::nullopt, false}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// The writer does not escape line breaks, so the value spreads over two lines. The reader sees an
// opening quote without a closing one on the first line and therefore keeps it, and the second
// line has no known key and is ignored. The text comes back as "first with its leading quote.
TEST(ImageBlockReading, AltTextWithLineBreakKeepsOpeningQuote)
{
    ImageAttachmentModel record = sampleRecord();
    record.altText = QStringLiteral("first\nsecond");
    const auto reread = ImageAttachmentModel::fromKvmlBlock(record.kvmlBlock());
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(reread->altText, QStringLiteral("\"first"));
}

// A well-formed number that overflows is still a number, so 1e999 becomes infinity, whereas the
// word "inf" in the table above takes the default. Code that uses a size read from text must
// expect infinite values.
TEST(ImageBlockReading, TooLargeNumberReadsAsInfinity)
{
    const auto record = ImageAttachmentModel::fromKvmlBlock(block(QStringLiteral("storageId: a\nwidth: 1e999")));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->size.width(), std::numeric_limits<double>::infinity());
}

// Fractions are cut, not rounded: 200.9 becomes 200 and 12.6 becomes 12. Quotes inside the alt
// text are written unescaped, which the reader can undo because it strips only the outer pair. The
// position and the creation time have no line, so they are lost in this format.
TEST(ImageBlockWriter, WritesEveryLineInOrder)
{
    const ImageAttachmentModel record(sampleId, QStringLiteral("store/img 1"), QSizeF(200.9, 100), QSizeF(800, 400),
                                      QPointF(5, 6), 12.6, QStringLiteral("A \"cat\""), clockTime);
    EXPECT_EQ(record.kvmlBlock(), QStringLiteral("```korvex-image\n"
                                                 "---\n"
                                                 "id: BA7816BF-8F01-5FEA-8141-40DE5DAE2223\n"
                                                 "storageId: store/img 1\n"
                                                 "width: 200\n"
                                                 "height: 100\n"
                                                 "cornerRadius: 12\n"
                                                 "altText: \"A \"cat\"\"\n"
                                                 "originalWidth: 800\n"
                                                 "originalHeight: 400\n"
                                                 "---\n"
                                                 "```"));
}

// Both omissions lose nothing, because the reader fills in an empty alt text and takes the size as
// the original size when those lines are absent.
TEST(ImageBlockWriter, LeavesOutEmptyAltTextAndSameOriginalSize)
{
    EXPECT_EQ(sampleRecord().kvmlBlock(), QStringLiteral("```korvex-image\n---\n"
                                                         "id: BA7816BF-8F01-5FEA-8141-40DE5DAE2223\n"
                                                         "storageId: img1\nwidth: 400\nheight: 300\n"
                                                         "cornerRadius: 8\n---\n```"));
}

// One differing dimension is enough to write both lines. Writing only the height would lose it,
// since the reader ignores an original line without its partner.
TEST(ImageBlockWriter, OriginalSizeDifferingInHeightOnlyWritesBothLines)
{
    ImageAttachmentModel record = sampleRecord();
    record.originalSize = QSizeF(400, 301);
    EXPECT_TRUE(record.kvmlBlock().contains(QStringLiteral("\noriginalWidth: 400\noriginalHeight: 301\n")));
}

// Assigning the field bypasses the constructor's limit, and the writer does not apply one either.
// Reading this block back would give 24, so such a record does not survive a round trip.
TEST(ImageBlockWriter, WritesRadiusAsStored)
{
    ImageAttachmentModel record = sampleRecord();
    record.cornerRadius = 30;
    EXPECT_TRUE(record.kvmlBlock().contains(QStringLiteral("\ncornerRadius: 30\n")));
}

// Values are cut toward zero, so -7.9 gives -7, and -0.5 gives "0" without a minus sign. Anything
// beyond the signed 64-bit range stops at its nearest end, and NaN becomes 0. These cases need
// explicit handling in the writer, because converting an out-of-range double or NaN to an integer
// is undefined behaviour in C++.
TEST(ImageBlockWriter, WritesWholeNumbers)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const struct
    {
        double value;
        const char *text;
    } cases[] = {
        {400.9, "400"},
        {-0.5, "0"},
        {-7.9, "-7"},
        {12.7, "12"},
        {1e15, "1000000000000000"},
        {1e300, "9223372036854775807"},
        {infinity, "9223372036854775807"},
        {-infinity, "-9223372036854775808"},
        {std::nan(""), "0"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text);
        ImageAttachmentModel record = sampleRecord();
        record.size.setWidth(row.value);
        // The line breaks on both sides make the match cover the whole line; without the last one,
        // an expected "400" would also accept "400.9".
        EXPECT_TRUE(record.kvmlBlock().contains(QStringLiteral("\nwidth: ") + QLatin1String(row.text) + u'\n'))
            << record.kvmlBlock().toStdString();
    }
}

// Both ends of the range are kept as given and fractions inside it stay, so 12.5 is not cut here
// as it would be in text. NaN is stored as 0; if it were kept, the check would fail, since NaN
// equals nothing.
TEST(ImageAttachmentModel, InitializerClampsCornerRadius)
{
    const struct
    {
        double given;
        double stored;
    } cases[] = {{30, 24}, {24, 24}, {12.5, 12.5}, {0, 0}, {-1, 0}, {std::nan(""), 0}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.given);
        const ImageAttachmentModel record(sampleId, QStringLiteral("a"), QSizeF(1, 1), QSizeF(1, 1), QPointF(),
                                          row.given, QString(), clockTime);
        EXPECT_EQ(record.cornerRadius, row.stored);
    }
}

// The ratio is width over height, here 800 / 400 = 2. A height of zero or below gives 1 instead of
// an infinite or negative ratio.
TEST(ImageAttachmentModel, AspectRatioOfOriginalSize)
{
    ImageAttachmentModel record = sampleRecord();
    record.originalSize = QSizeF(800, 400);
    EXPECT_EQ(record.aspectRatio(), 2.0);
    record.originalSize = QSizeF(800, 0);
    EXPECT_EQ(record.aspectRatio(), 1.0);
    record.originalSize = QSizeF(800, -2);
    EXPECT_EQ(record.aspectRatio(), 1.0);
}

// Each function changes one component of a fresh copy, which must then differ from the base. A
// field added to the model needs an entry here, or leaving it out of the comparison would go
// unnoticed.
TEST(ImageAttachmentModel, EqualityComparesEveryFieldExactly)
{
    const ImageAttachmentModel base = sampleRecord();
    EXPECT_EQ(base, sampleRecord());
    // Small enough that QSizeF's fuzzy equality would call 400 and 400 + 1e-12 the same, yet
    // larger than the spacing of doubles near 400, so the addition really changes the value. The
    // model must therefore compare widths and heights one by one.
    const double tiny = 1e-12;
    const std::function<void(ImageAttachmentModel &)> changes[] = {
        [](ImageAttachmentModel &r) { r.id = Uuid::random(); },
        [](ImageAttachmentModel &r) { r.storageId += u'x'; },
        [&](ImageAttachmentModel &r) { r.size.rwidth() += tiny; },
        [&](ImageAttachmentModel &r) { r.size.rheight() += tiny; },
        [&](ImageAttachmentModel &r) { r.originalSize.rwidth() += tiny; },
        [&](ImageAttachmentModel &r) { r.originalSize.rheight() += tiny; },
        [](ImageAttachmentModel &r) { r.position.rx() += 1; },
        [](ImageAttachmentModel &r) { r.position.ry() += 1; },
        [](ImageAttachmentModel &r) { r.cornerRadius += 1; },
        [](ImageAttachmentModel &r) { r.altText += u'x'; },
        [](ImageAttachmentModel &r) { r.createdAt = r.createdAt.addMSecs(1); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        ImageAttachmentModel changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base);
    }
}

// Unlike the text block, JSON keeps fractions, the position and the creation time, so the whole
// record must compare equal after the trip.
TEST(ImageAttachmentModelJson, RoundTripsWithoutClamping)
{
    ImageAttachmentModel record(sampleId, QStringLiteral("img1"), QSizeF(200.5, 100), QSizeF(800, 400),
                                QPointF(-3, 4.25), 8, QStringLiteral("alt"),
                                QDateTime::fromMSecsSinceEpoch(978'307'260'500, Qt::UTC));
    // Set after construction because the constructor would reduce it to 24. The final comparison
    // then fails if fromJson applies that limit.
    record.cornerRadius = 30;
    const QJsonObject json = record.toJson();
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), QStringLiteral("BA7816BF-8F01-5FEA-8141-40DE5DAE2223"));
    EXPECT_EQ(json.value(QStringLiteral("size")).toArray(), (QJsonArray{200.5, 100}));
    EXPECT_EQ(json.value(QStringLiteral("position")).toArray(), (QJsonArray{-3, 4.25}));
    // The date is stored as seconds counted from 2001-01-01 UTC, which is 978307200 in Unix time:
    // 978307260.5 - 978307200 = 60.5. The half second shows that milliseconds are kept.
    EXPECT_EQ(json.value(QStringLiteral("createdAt")).toDouble(), 60.5);
    EXPECT_EQ(ImageAttachmentModel::fromJson(json), record);
}

// Every key that toJson writes is required, including the one for an alt text that is empty.
// Looping over the object's own keys means that a newly written key is tested without changing
// this code.
TEST(ImageAttachmentModelJson, MissingOrMalformedKeyGivesNothing)
{
    const QJsonObject json = sampleRecord().toJson();
    // Shows that the untouched object is accepted, so each refusal below is due to the one change
    // made to it.
    ASSERT_TRUE(ImageAttachmentModel::fromJson(json).has_value());
    for (const QString &key : json.keys()) {
        SCOPED_TRACE(key.toStdString());
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_FALSE(ImageAttachmentModel::fromJson(missing).has_value());
        QJsonObject malformed = json;
        // A boolean is the wrong type for all of these keys, so one value serves for strings,
        // numbers and arrays alike.
        malformed.insert(key, QJsonValue(true));
        EXPECT_FALSE(ImageAttachmentModel::fromJson(malformed).has_value());
    }
    QJsonObject shortSize = json;
    shortSize.insert(QStringLiteral("size"), QJsonArray{1});
    EXPECT_FALSE(ImageAttachmentModel::fromJson(shortSize).has_value());
    QJsonObject farDate = json;
    // A valid JSON number, but far too large for a date in 64-bit milliseconds, so it must be
    // refused and not converted.
    farDate.insert(QStringLiteral("createdAt"), 1e300);
    EXPECT_FALSE(ImageAttachmentModel::fromJson(farDate).has_value());
}

TEST(CodableNSRange, JsonRoundTripsAndRejectsMalformed)
{
    // Negative locations are accepted. The largest qint64 has no exact double, so it only survives
    // if the value travels through JSON as an integer.
    const CodableNSRange ranges[] = {{0, 0}, {12, 5}, {-1, 3}, {std::numeric_limits<qint64>::max(), 1}};
    for (const CodableNSRange &range : ranges) {
        SCOPED_TRACE(range.location);
        EXPECT_EQ(CodableNSRange::fromJson(range.toJson()), range);
    }
    EXPECT_NE((CodableNSRange{1, 2}), (CodableNSRange{1, 3}));
    // Both keys are needed, and each must hold a whole number that fits in 64 bits: 1.5, the
    // string "1" and 1e30 are all refused, with no rounding or conversion.
    const QJsonObject malformed[] = {
        {{QStringLiteral("location"), 1}},
        {{QStringLiteral("length"), 1}},
        {{QStringLiteral("location"), 1.5}, {QStringLiteral("length"), 1}},
        {{QStringLiteral("location"), QStringLiteral("1")}, {QStringLiteral("length"), 1}},
        {{QStringLiteral("location"), 1e30}, {QStringLiteral("length"), 1}},
    };
    for (const QJsonObject &object : malformed)
        EXPECT_FALSE(CodableNSRange::fromJson(object).has_value());
}

// Feeds the reader 4000 damaged inputs, half of them cut-off blocks and half random mixtures.
// Returning no record is fine; what must hold is that reading does not crash and that any record
// it does return can be written and read again.
TEST(ImageBlockReading, SurvivesRandomAndTruncatedBlocks)
{
    // The fixed seed makes a failure repeatable. The C++ standard fixes this generator's output,
    // while its distributions may differ between libraries, so the remainders taken below keep the
    // inputs the same everywhere.
    std::mt19937 random(20240611);
    const QString pieces[] = {QStringLiteral("```korvex-image"), QStringLiteral("---"), QStringLiteral("id: "),
                              QStringLiteral("storageId: "), QStringLiteral("width: "), QStringLiteral("height: "),
                              QStringLiteral("originalWidth: "), QStringLiteral("originalHeight: "),
                              QStringLiteral("cornerRadius: "), QStringLiteral("altText: \""), QStringLiteral("1e999"),
                              QStringLiteral("-1e999"), QStringLiteral("nan"), QStringLiteral("\""), QStringLiteral("\n"),
                              QStringLiteral("\r"), QStringLiteral("\u2028"), QStringLiteral(" "), QStringLiteral("\t"),
                              QStringLiteral("12.5"), QStringLiteral("```")};
    const QString full = block(fullBody);
    for (int i = 0; i < 4000; ++i) {
        QString text;
        if (i % 2 == 0) {
            // The added 1 lets the cut fall anywhere from 0 to the full length, so both the empty
            // text and the complete block can occur.
            text = full.left(qsizetype(random() % (full.size() + 1)));
        } else {
            const int count = int(random() % 30);
            for (int j = 0; j < count; ++j) {
                // About one piece in four is an arbitrary UTF-16 unit, which can be a null
                // character or half of a surrogate pair.
                if (random() % 4 == 0)
                    text += QChar(char16_t(random() % 0x10000));
                else
                    text += pieces[random() % std::size(pieces)];
            }
        }
        const auto record = ImageAttachmentModel::fromKvmlBlock(text);
        if (record) {
            // Asks only for a record, not an equal one, because values such as 12.5 or infinity
            // change when written. It holds as long as an accepted storage id is still non-empty
            // after being written and read.
            EXPECT_TRUE(ImageAttachmentModel::fromKvmlBlock(record->kvmlBlock()).has_value());
        }
    }
}

} // namespace
