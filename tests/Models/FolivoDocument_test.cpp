/*
 * Checks the document file format from both sides. The reading tests hand JSON built by small
 * helpers to decodePayload() and look at the error code and message, or at the fields that result.
 * The writing tests run under a manual clock, because writing stamps the modification date, and
 * compare the bytes of fileContents() or decode them again. Files on disk are used where the path
 * itself matters: folders, empty files, and failed writes that must leave the earlier file as it
 * was.
 */
#include "Models/FolivoDocument.h"

#include "Models/RichTextData.h"
#include "platform/Clock.h"
#include "support/SmallFilesystem.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <limits>

namespace {

// The same moment as the "2025-03-01T09:30:00Z" in the JSON helpers below.
const QDateTime createdTime = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
// The 750 ms are there to show that written dates drop the fraction: 10:00:05.750 is written as
// 10:00:05.
const QDateTime writeTime = QDateTime(QDate(2025, 3, 2), QTime(10, 0, 5, 750), Qt::UTC);
const QUuid imageId = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001"));
const QUuid tableId = QUuid::fromString(QStringLiteral("7f000000-0000-4000-8000-0000000000aa"));

// Gives a file with valid content and, after it, further top-level keys. The extra text has to
// start with a comma, since it is placed right behind the content object.
QByteArray contentOnly(const QString &extra = {})
{
    return (QStringLiteral(R"({"content": {"text": "hello", "createdAt": "2025-03-01T09:30:00Z",
        "modifiedAt": "2025-03-01T09:30:00Z", "version": 7})")
            + extra + u'}')
        .toUtf8();
}

// Only createdAt varies and the rest is valid, so a failure comes from the date under test.
QByteArray withContentDate(const QString &date)
{
    return QStringLiteral(R"({"content": {"text": "", "createdAt": "%1", "modifiedAt": "2025-03-01T09:30:00Z",
        "version": 0}})")
        .arg(date)
        .toUtf8();
}

// The source is inserted as raw JSON, not as a string. The chart around it is complete enough to
// be read, as the row with one source shows.
QByteArray withChartSource(const QString &source)
{
    return contentOnly(QStringLiteral(R"(, "charts": [{"id": "0A1B2C3D-0000-4000-8000-000000000001",
        "chartType": "bar", "dataSource": %1, "style": {"showLegend": true, "showGrid": true,
        "showAxisLabels": true, "colorPalette": []}}])")
                           .arg(source));
}

struct ReadCase
{
    const char *name;
    QByteArray bytes;
    std::optional<QString> failure; // none: the read succeeds; else a part of the error's message
};

void PrintTo(const ReadCase &row, std::ostream *out)
{
    *out << row.name;
}

// The plain TEST cases named FileReading further down form a suite of their own, because the
// instances of this one are called Table/FileReading.
class FileReading : public ::testing::TestWithParam<ReadCase>
{
};

// Both outcomes pass through the same body: a read that succeeds must have no failure in its row,
// and one that throws must have one. The message is only searched for a part, usually the key at
// fault; rows with QString() match any message and so check the code alone.
TEST_P(FileReading, ReadsOrFailsWithTheReadersDescription)
{
    const ReadCase &row = GetParam();
    try {
        FolivoDocument::decodePayload(row.bytes);
        EXPECT_FALSE(row.failure) << "read succeeded";
    } catch (const FolivoDocumentError &error) {
        ASSERT_TRUE(row.failure) << error.message().toStdString();
        EXPECT_EQ(error.code(), FolivoDocumentError::decodingCode);
        EXPECT_TRUE(error.message().contains(*row.failure)) << error.message().toStdString();
    }
}

// Null counts as absent for the lists and the document id, but a malformed id fails the read. A
// chart source must have exactly one key, so both {} and an object with two keys are refused with
// the same message. Broken Base64 in richTextData is an error too, unlike valid Base64 with
// foreign contents, which is tested below. The row names contain spaces, which test names can't
// have, so the index names the test and PrintTo shows the row.
INSTANTIATE_TEST_SUITE_P(
    Table, FileReading,
    ::testing::Values(
        ReadCase{"empty file", QByteArray(), QString()},
        ReadCase{"not an object", QByteArray("[1]"), QString()},
        ReadCase{"no content", QByteArray(R"({"images": []})"), QStringLiteral("\"content\"")},
        ReadCase{"only content", contentOnly(), std::nullopt},
        ReadCase{"null lists and id", contentOnly(R"(, "images": null, "tables": null, "charts": null,
                 "documentId": null)"), std::nullopt},
        ReadCase{"bad document id", contentOnly(R"(, "documentId": "nope")"), QStringLiteral("documentId")},
        ReadCase{"fractional seconds", withContentDate("2025-03-01T09:30:00.250Z"), QStringLiteral("createdAt")},
        ReadCase{"no zone", withContentDate("2025-03-01T09:30:00"), QStringLiteral("createdAt")},
        ReadCase{"lower-case zone", withContentDate("2025-03-01T09:30:00z"), QStringLiteral("createdAt")},
        ReadCase{"day out of range", withContentDate("2025-02-30T09:30:00Z"), QStringLiteral("createdAt")},
        ReadCase{"offset", withContentDate("2025-03-01T10:30:00+01:00"), std::nullopt},
        ReadCase{"version not whole", QByteArray(R"({"content": {"text": "", "createdAt": "2025-03-01T09:30:00Z",
                 "modifiedAt": "2025-03-01T09:30:00Z", "version": 1.5}})"), QStringLiteral("version")},
        ReadCase{"rich text not Base64", contentOnly().replace(R"("version": 7)",
                                                               R"("version": 7, "richTextData": "a*b=")"),
                 QStringLiteral("richTextData")},
        ReadCase{"chart source without key", withChartSource("{}"),
                 QStringLiteral("Invalid number of keys found, expected one.")},
        ReadCase{"chart source with two keys",
                 withChartSource(R"({"staticData": {"series": []}, "tableReference": {"tableId":
                     "7F000000-0000-4000-8000-0000000000AA", "xColumn": 0, "yColumns": [1]}})"),
                 QStringLiteral("Invalid number of keys found, expected one.")},
        ReadCase{"chart with one source", withChartSource(R"({"staticData": {"series": []}})"), std::nullopt},
        ReadCase{"image without storage id", contentOnly(R"(, "images": [{"id":
                 "0A1B2C3D-0000-4000-8000-000000000001", "size": [1, 1], "originalSize": [1, 1], "position": [0, 0],
                 "cornerRadius": 0, "altText": "", "createdAt": "2025-03-01T09:30:00Z"}])"),
                 QStringLiteral("images")}),
    [](const auto &info) { return std::to_string(info.index); });

// Without richTextData the formatted text is built from the plain text, here "hello". The hash
// stays unset when the file has none; reading doesn't compute it.
TEST(FileReading, OnlyContentGivesEmptyListsAndNoId)
{
    const FolivoDocument document = FolivoDocument::decodePayload(contentOnly(R"(, "documentId": null)"));
    EXPECT_TRUE(document.images.isEmpty());
    EXPECT_TRUE(document.tables.isEmpty());
    EXPECT_TRUE(document.charts.isEmpty());
    EXPECT_FALSE(document.documentId);
    EXPECT_EQ(document.content.version, 7);
    EXPECT_FALSE(document.content.contentHash);
    EXPECT_EQ(document.attributedString.toPlainText(), QStringLiteral("hello"));
}

// 10:30 at one hour ahead of UTC is 09:30 UTC.
TEST(FileReading, AnOffsetIsReadAsTheSameMomentInUtc)
{
    const auto document = FolivoDocument::decodePayload(withContentDate("2025-03-01T10:30:00+01:00"));
    EXPECT_EQ(document.content.createdAt, createdTime);
}

struct DateCase
{
    const char *name;
    QString text;
    // None means that the read must throw.
    std::optional<QDateTime> read;
};

void PrintTo(const DateCase &row, std::ostream *out)
{
    *out << row.name;
}

class FileDates : public ::testing::TestWithParam<DateCase>
{
};

// The date goes through a whole file, so the rules tested are those of the document reader and not
// of QDateTime, which accepts more forms.
TEST_P(FileDates, ReadsOnlyWholeSecondsWithAZoneAndEveryFieldInRange)
{
    const DateCase &row = GetParam();
    if (row.read) {
        EXPECT_EQ(FolivoDocument::decodePayload(withContentDate(row.text)).content.createdAt, *row.read);
        return;
    }
    EXPECT_THROW(FolivoDocument::decodePayload(withContentDate(row.text)), FolivoDocumentError);
}

QDateTime utc(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// Offsets are subtracted and may change the day: 22:00 at -05:30 is 03:30 UTC on the next day, and
// 00:15 at +01:00 on 1 March is 23:15 on 28 February. Fractions are refused even when they are
// zero. The range rows sit just outside the limits: hour 24, minute 60, second 60, month 0 and 13,
// year 0, and an offset of 24 hours or 60 minutes.
INSTANTIATE_TEST_SUITE_P(
    Table, FileDates,
    ::testing::Values(
        DateCase{"utc", "2025-03-01T09:30:00Z", utc(2025, 3, 1, 9, 30, 0)},
        DateCase{"last second of a leap day", "2024-02-29T23:59:59Z", utc(2024, 2, 29, 23, 59, 59)},
        DateCase{"first year", "0001-01-01T00:00:00Z", utc(1, 1, 1, 0, 0, 0)},
        DateCase{"last year", "9999-12-31T23:59:59Z", utc(9999, 12, 31, 23, 59, 59)},
        DateCase{"negative offset into the next day", "2025-03-01T22:00:00-05:30", utc(2025, 3, 2, 3, 30, 0)},
        DateCase{"positive offset into the day before", "2025-03-01T00:15:00+01:00", utc(2025, 2, 28, 23, 15, 0)},
        DateCase{"zero offset", "2025-03-01T09:30:00-00:00", utc(2025, 3, 1, 9, 30, 0)},
        DateCase{"fractional seconds", "2025-03-01T09:30:00.5Z", std::nullopt},
        DateCase{"fractional seconds with an offset", "2025-03-01T09:30:00.000+01:00", std::nullopt},
        DateCase{"no zone", "2025-03-01T09:30:00", std::nullopt},
        DateCase{"offset without colon", "2025-03-01T09:30:00+0100", std::nullopt},
        DateCase{"offset hours only", "2025-03-01T09:30:00+01", std::nullopt},
        DateCase{"offset of 24 hours", "2025-03-01T09:30:00+24:00", std::nullopt},
        DateCase{"offset of 60 minutes", "2025-03-01T09:30:00+01:60", std::nullopt},
        DateCase{"offset sign missing", "2025-03-01T09:30:00 01:00", std::nullopt},
        DateCase{"space for T", "2025-03-01 09:30:00Z", std::nullopt},
        DateCase{"lower-case t", "2025-03-01t09:30:00Z", std::nullopt},
        DateCase{"slashes", "2025/03/01T09:30:00Z", std::nullopt},
        DateCase{"no seconds", "2025-03-01T09:30Z", std::nullopt},
        DateCase{"one-digit month", "2025-3-01T09:30:00Z", std::nullopt},
        DateCase{"five-digit year", "20250-03-01T09:30:00Z", std::nullopt},
        DateCase{"signed year", "+025-03-01T09:30:00Z", std::nullopt},
        DateCase{"year zero", "0000-01-01T00:00:00Z", std::nullopt},
        DateCase{"month 13", "2025-13-01T09:30:00Z", std::nullopt},
        DateCase{"month 0", "2025-00-01T09:30:00Z", std::nullopt},
        DateCase{"day 0", "2025-03-00T09:30:00Z", std::nullopt},
        DateCase{"29 February outside a leap year", "2025-02-29T09:30:00Z", std::nullopt},
        DateCase{"hour 24", "2025-03-01T24:00:00Z", std::nullopt},
        DateCase{"minute 60", "2025-03-01T09:60:00Z", std::nullopt},
        DateCase{"leap second", "2025-03-01T23:59:60Z", std::nullopt},
        DateCase{"digits that are not ASCII", QStringLiteral("٢٠٢٥-03-01T09:30:00Z"), std::nullopt},
        DateCase{"trailing space", "2025-03-01T09:30:00Z ", std::nullopt},
        DateCase{"empty", "", std::nullopt}),
    [](const auto &info) { return std::to_string(info.index); });

// The two cases need different codes: a path that can't be read as a file is corrupt, while a file
// that can be read but holds no JSON is a decoding error. FAIL() returns from the test and doesn't
// throw, so it never reaches the catch block.
TEST(FileReading, AFolderIsACorruptFileAndAnEmptyFileAJsonError)
{
    QTemporaryDir folder;
    try {
        FolivoDocument::read(folder.path());
        FAIL() << "a folder was read";
    } catch (const FolivoDocumentError &error) {
        EXPECT_EQ(error.code(), FolivoDocumentError::corruptFileCode);
    }
    const QString emptyPath = folder.filePath(QStringLiteral("empty.folivodoc"));
    // Creates the file with no bytes; the temporary QFile closes it at the end of the statement.
    QFile(emptyPath).open(QIODevice::WriteOnly);
    try {
        FolivoDocument::read(emptyPath);
        FAIL() << "an empty file was read";
    } catch (const FolivoDocumentError &error) {
        EXPECT_EQ(error.code(), FolivoDocumentError::decodingCode);
    }
}

// The bytes are valid Base64 but not in the format of the "folivo-richtext 1" line seen in the
// next test. Such data must not fail the read; the document falls back to its plain text.
TEST(FileReading, RichTextFromElsewhereOpensAsPlainText)
{
    // The length is given because the data has zero bytes in it; counting up to the first zero
    // would keep only "rtfd".
    const QByteArray rtfd = QByteArray("rtfd\0\0\x01{\\rtf1 bold}", 20).toBase64();
    const auto document = FolivoDocument::decodePayload(
        contentOnly().replace(R"("version": 7)", R"("version": 7, "richTextData": ")" + rtfd + '"'));
    // Comparing the HTML and not just the text shows that no formatting was taken over.
    EXPECT_EQ(document.attributedString.toHtml(), QTextDocumentFragment::fromPlainText(QStringLiteral("hello")).toHtml());
}

// The picture really exists, so a reader that followed the links would find it. Both forms are
// tried, a file URL and a bare path. The result "beforeafter" also shows that no placeholder
// character is left where the image stood.
TEST(FileReading, RichTextLoadsNoResourceAndDropsImages)
{
    QTemporaryDir folder;
    const QString pngPath = folder.filePath(QStringLiteral("secret.png"));
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(pngPath));
    const QByteArray bytes = "folivo-richtext 1\n<p>before<img src=\"" + QUrl::fromLocalFile(pngPath).toEncoded()
                             + "\"/>after</p><img src=\"" + pngPath.toUtf8() + "\"/>";

    const auto text = RichTextData::decode(bytes);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("beforeafter"));
    EXPECT_FALSE(text->toHtml().contains(QStringLiteral("secret.png")));
}

class FileWriting : public ::testing::Test
{
protected:
    ManualClock clock{writeTime};
    ScopedClock scopedClock{clock};

    // Parses the bytes with Qt's own parser, so the checks on keys and values don't depend on the
    // reader under test.
    static QJsonObject written(const FolivoDocument &document)
    {
        return QJsonDocument::fromJson(document.fileContents()).object();
    }
};

TEST_F(FileWriting, ANewDocumentHasVersionZeroEmptyTextAndEmptyLists)
{
    // Set before the document is built, because a new document takes its creation date from the
    // clock.
    clock.set(createdTime);
    const QJsonObject file = written(FolivoDocument());
    const QJsonObject content = file.value(QStringLiteral("content")).toObject();
    // Values that are unset, such as documentId and contentHash, are left out and not written as
    // null, while empty lists are written.
    EXPECT_EQ(QStringList(file.keys()),
              (QStringList{QStringLiteral("charts"), QStringLiteral("content"), QStringLiteral("images"),
                           QStringLiteral("tables")}));
    EXPECT_EQ(QStringList(content.keys()),
              (QStringList{QStringLiteral("createdAt"), QStringLiteral("modifiedAt"), QStringLiteral("text"),
                           QStringLiteral("version")}));
    EXPECT_EQ(content.value(QStringLiteral("version")).toInteger(), 0);
    EXPECT_EQ(content.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2025-03-01T09:30:00Z"));
    EXPECT_EQ(file.value(QStringLiteral("images")).toArray().size(), 0);
}

TEST_F(FileWriting, KeysAscendAtEveryLevelAndSlashesAreEscaped)
{
    FolivoDocument document;
    document.attributedString = QTextDocumentFragment::fromPlainText(QStringLiteral("a/b"));
    document.images = {ImageAttachmentModel(imageId, QStringLiteral("img/1"), QSizeF(400, 300), QSizeF(800, 600),
                                            QPointF(0, 0), 8, QStringLiteral("alt"), createdTime)};
    document.documentId = tableId;
    // Without this call the file would have no contentHash key, and the order checks below need
    // one.
    document.updateContentHash();
    const QString text = QString::fromUtf8(document.fileContents());

    // With the escaped slashes removed from a copy, no slash may be left, which proves that each
    // one was escaped.
    EXPECT_FALSE(QString(text).remove(QStringLiteral("\\/")).contains(u'/'));
    EXPECT_TRUE(text.contains(QStringLiteral("\"a\\/b\"")));
    const QStringList imageKeys{"altText", "cornerRadius", "createdAt", "id", "originalSize", "position", "size",
                                "storageId"};
    qsizetype at = 0;
    for (const QString &key : imageKeys) {
        // Each search starts at the previous key, so the position grows only if the keys come in
        // this order. A key that is absent gives -1 and fails as well.
        const qsizetype found = text.indexOf(u'"' + key + u'"', at);
        EXPECT_GT(found, at) << key.toStdString();
        at = found;
    }
    EXPECT_LT(text.indexOf(QStringLiteral("\"contentHash\"")), text.indexOf(QStringLiteral("\"createdAt\"")));
    EXPECT_LT(text.indexOf(QStringLiteral("\"content\"")), text.indexOf(QStringLiteral("\"documentId\"")));
    // Fixes the indent at four spaces per level and contentHash as the first key of content.
    EXPECT_TRUE(text.contains(QStringLiteral("\n    \"content\": {\n        \"contentHash\"")));

    const FolivoDocument back = FolivoDocument::decodePayload(text.toUtf8());
    EXPECT_EQ(back.images, document.images);
    EXPECT_EQ(back.documentId, document.documentId);
    EXPECT_EQ(back.content.contentHash, document.content.contentHash);
}

// Writing must not change the document in memory: the version stays 4 and the hash stays as it
// was, and only the written copy gets the new modification date. A minute passes between the two
// writes, so the copies say 10:00:05 and 10:01:05, each with the 750 ms cut off.
TEST_F(FileWriting, WritingTwiceKeepsVersionAndHashAndStampsEachCopy)
{
    FolivoDocument document;
    document.content.createdAt = createdTime;
    document.content.version = 4;
    document.attributedString = QTextDocumentFragment::fromPlainText(QStringLiteral("text"));
    document.updateContentHash();
    // Taken after the hash is computed, so that it holds the state that both writes must keep.
    const DocumentContent before = document.content;

    const auto first = FolivoDocument::decodePayload(document.fileContents());
    clock.advance(60'000);
    const auto second = FolivoDocument::decodePayload(document.fileContents());

    EXPECT_EQ(document.content, before);
    for (const auto &copy : {first, second}) {
        EXPECT_EQ(copy.content.version, 4);
        EXPECT_EQ(copy.content.contentHash, before.contentHash);
        EXPECT_EQ(copy.content.createdAt, createdTime);
        EXPECT_EQ(copy.content.text, QStringLiteral("text"));
    }
    EXPECT_EQ(first.content.modifiedAt, QDateTime(QDate(2025, 3, 2), QTime(10, 0, 5), Qt::UTC));
    EXPECT_EQ(second.content.modifiedAt, QDateTime(QDate(2025, 3, 2), QTime(10, 1, 5), Qt::UTC));
}

TEST_F(FileWriting, DatesAreWrittenInUtcWithWholeSecondsAndOutsideFourDigitYearsFailTheWrite)
{
    FolivoDocument document;
    // The offset is 3600 seconds, so 00:15:07.999 on 1 March becomes 23:15:07 on 28 February. The
    // fraction is cut and not rounded up to 08.
    document.content.createdAt = QDateTime(QDate(2025, 3, 1), QTime(0, 15, 7, 999), Qt::OffsetFromUTC, 3600);
    document.images = {ImageAttachmentModel(imageId, QStringLiteral("s"), QSizeF(1, 1), QSizeF(1, 1), QPointF(0, 0),
                                            0, {}, QDateTime(QDate(9, 1, 2), QTime(3, 4, 5), Qt::UTC))};
    const QJsonObject file = written(document);
    EXPECT_EQ(file.value(QStringLiteral("content")).toObject().value(QStringLiteral("createdAt")).toString(),
              QStringLiteral("2025-02-28T23:15:07Z"));
    EXPECT_EQ(file.value(QStringLiteral("images"))[0].toObject().value(QStringLiteral("createdAt")).toString(),
              QStringLiteral("0009-01-02T03:04:05Z"));

    // The format has four digits for the year. Year 9 is padded to 0009, but 10000 doesn't fit and
    // must fail the write, since the reader would refuse such a date.
    document.content.createdAt = QDateTime(QDate(10'000, 1, 1), QTime(0, 0), Qt::UTC);
    try {
        document.fileContents();
        FAIL() << "a five-digit year was written";
    } catch (const FolivoDocumentError &error) {
        EXPECT_EQ(error.code(), FolivoDocumentError::encodingCode);
    }
}

// Parsing the bytes and writing them again with QJsonDocument must give the same bytes, apart from
// the slashes, which the parser unescapes and Qt writes bare. This ties indentation, key order,
// number format and string escapes to Qt's. The values are picked for that: 1e20, 0.1 and a third
// for numbers, and quotes, a tab, a line feed and an emoji for strings.
TEST_F(FileWriting, TheFileIsWhatQJsonDocumentWritesForItWithSlashesEscaped)
{
    FolivoDocument document;
    document.attributedString = QTextDocumentFragment::fromHtml(QStringLiteral("<b>a/b</b> \"é\"\t😀"));
    document.images = {ImageAttachmentModel(imageId, QStringLiteral("img/1"), QSizeF(400.5, 300), QSizeF(1e20, 0.1),
                                            QPointF(-3, 1.0 / 3), 8, QStringLiteral("a\nb"), createdTime)};
    document.tables = {TableAttachmentModel(tableId, QStringLiteral("T/1"),
                                            {{TableCell{QStringLiteral("x"), {}}, TableCell{QString(), {}}}}, true,
                                            QList<double>{120, 80.25})};
    ChartAttachmentModel chart;
    chart.id = imageId;
    chart.title = QStringLiteral("Sales");
    chart.dataSource = ChartDataSource::staticData(
        {ChartSeries{tableId, QStringLiteral("S"), {ChartDataPoint{imageId, QStringLiteral("Q1"), 2.5}},
                     QStringLiteral("#FF0000")}});
    document.charts = {chart, chart};
    // The second chart gets the other kind of source, so both forms are written.
    document.charts[1].dataSource = ChartDataSource::tableReference(tableId, 0, {1, 2});
    document.documentId = tableId;
    document.updateContentHash();

    const QByteArray bytes = document.fileContents();
    EXPECT_EQ(bytes, QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Indented).replace("/", "\\/"));
}

// The value 9223372036854775807 needs 63 bits and a double keeps 53, so a version that passed
// through a double on either side would come back changed. It has to be written and read as an
// integer.
TEST_F(FileWriting, AWholeSixtyFourBitVersionSurvives)
{
    FolivoDocument document;
    document.content.version = std::numeric_limits<qint64>::max();
    EXPECT_EQ(FolivoDocument::decodePayload(document.fileContents()).content.version,
              std::numeric_limits<qint64>::max());
}

TEST_F(FileWriting, ANumberThatIsNotFiniteFailsTheWriteAndLeavesTheFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("doc.folivodoc"));
    FolivoDocument document;
    document.write(path);
    // The lambda keeps its QFile local, so the file is closed again before the next write to the
    // same path.
    const QByteArray good = [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    // JSON has no form for NaN. The write must report it as an encoding error and leave the good
    // file in place.
    document.images = {ImageAttachmentModel(imageId, QStringLiteral("s"), QSizeF(std::nan(""), 1), QSizeF(1, 1),
                                            QPointF(0, 0), 0, {}, createdTime)};
    try {
        document.write(path);
        FAIL() << "NaN was written";
    } catch (const FolivoDocumentError &error) {
        EXPECT_EQ(error.code(), FolivoDocumentError::encodingCode);
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(file.readAll(), good);
}

// The first write succeeds while there is room, and its bytes are kept for comparison. After the
// disk is filled, a second, longer document must fail with an error and the old bytes must still
// be there. The test is skipped where no small filesystem can be set up.
TEST_F(FileWriting, OnAFullDiskTheWriteFailsAndLeavesTheFile)
{
    SmallFilesystem disk;
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    const QString path = QDir(disk.path()).filePath(QStringLiteral("doc.folivodoc"));
    FolivoDocument document;
    document.write(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    // Closed here so that the same object can open the path afresh after the failed write.
    file.close();
    disk.fill();

    document.attributedString = QTextDocumentFragment::fromPlainText(QString(1000, QLatin1Char('w')));
    try {
        document.write(path);
        FAIL() << "the write was reported done";
    } catch (const FolivoDocumentError &error) {
        EXPECT_EQ(error.code(), FolivoDocumentError::writeFailedCode);
        // The system's own reason follows the fixed part of the message, so the user learns that
        // the disk is full.
        EXPECT_EQ(error.message(), QStringLiteral("The file could not be written: No space left on device"));
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), good);
}

// Two character formats in one block and an alignment on the next are written and read back. The
// point size 9.5 shows that half sizes aren't rounded, and the plain text keeps the block break as
// a line feed.
TEST_F(FileWriting, FormattingSurvivesARoundTrip)
{
    QTextDocument source;
    QTextCursor cursor(&source);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setFontPointSize(20);
    cursor.insertText(QStringLiteral("bold"), bold);
    QTextCharFormat italicUnderlined;
    italicUnderlined.setFontItalic(true);
    italicUnderlined.setFontUnderline(true);
    italicUnderlined.setFontPointSize(9.5);
    cursor.insertText(QStringLiteral(" rest"), italicUnderlined);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.insertBlock(centred);
    cursor.insertText(QStringLiteral("centred"), bold);

    FolivoDocument document;
    document.attributedString = QTextDocumentFragment(&source);
    const FolivoDocument back = FolivoDocument::decodePayload(document.fileContents());

    QTextDocument read;
    // A fragment can't be walked by blocks, so it is inserted into an empty document first.
    QTextCursor(&read).insertFragment(back.attributedString);
    EXPECT_EQ(back.content.text, QStringLiteral("bold rest\ncentred"));
    const QTextBlock first = read.begin();
    // The two runs differ in format, so the block holds them as two fragments: the iterator starts
    // at "bold", and one step leads to " rest".
    auto fragments = first.begin();
    const QTextCharFormat boldRead = fragments.fragment().charFormat();
    EXPECT_EQ(boldRead.fontWeight(), QFont::Bold);
    EXPECT_EQ(boldRead.fontPointSize(), 20);
    ++fragments;
    const QTextCharFormat restRead = fragments.fragment().charFormat();
    EXPECT_TRUE(restRead.fontItalic());
    EXPECT_TRUE(restRead.fontUnderline());
    EXPECT_EQ(restRead.fontPointSize(), 9.5);
    // The mask leaves out the vertical flags, so only the horizontal alignment is compared.
    EXPECT_EQ(first.next().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

} // namespace
