/*
 * Pins the content hash of a document to fixed SHA-256 digests, so a change in what is hashed, or
 * in how it is written out, fails a row. Small builders make images, tables and charts from
 * constant ids and times, and the parameterised test passes them with a text and optional rich
 * text bytes to computeContentHash. Two plain tests compare hashes with each other instead: one
 * for fields that may change freely, one for attachments that share an id. The builders' ids,
 * sizes and cell texts feed the stored digests, so editing them can invalidate several rows at
 * once.
 */
#include "Models/DocumentContent.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// These two differ only in the last digit, so firstId sorts before secondId. The rows with
// descending ids rely on that.
const QUuid firstId = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001"));
const QUuid secondId = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-000000000002"));
const QUuid tableId = QUuid::fromString(QStringLiteral("7f000000-0000-4000-8000-0000000000aa"));
const QDateTime someTime = QDateTime::fromSecsSinceEpoch(1'740'821'400, Qt::UTC);

ImageAttachmentModel image(QUuid id, QSizeF size, QPointF position, QString altText = {})
{
    return ImageAttachmentModel(id, QStringLiteral("stored"), size, QSizeF(1000, 750), position, 8,
                                std::move(altText), someTime);
}

// Wraps each plain string in a centred cell, so a test can write a table as nested lists of text.
// An empty list gives a table with no rows, which still has a digest of its own.
TableAttachmentModel table(QList<QList<QString>> rows, std::optional<QString> title = std::nullopt)
{
    QList<QList<TableCell>> cells;
    for (const auto &row : rows) {
        QList<TableCell> cellRow;
        for (const QString &text : row)
            cellRow.append(TableCell{text, CellAlignment::center});
        cells.append(cellRow);
    }
    return TableAttachmentModel(tableId, std::move(title), std::move(cells), true, std::nullopt);
}

ChartAttachmentModel lineChartOverTable()
{
    ChartAttachmentModel chart;
    chart.id = firstId;
    chart.chartType = ChartType::line;
    chart.dataSource = ChartDataSource::tableReference(tableId, 0, {1, 2});
    return chart;
}

// The series name is a parameter so that a test can rename one series and leave the rest of the
// chart as it was.
ChartAttachmentModel pieWithThreeSeries(QString firstSeriesName = QStringLiteral("A"))
{
    ChartAttachmentModel chart;
    chart.id = secondId;
    chart.chartType = ChartType::pie;
    // The series differ on purpose: the first has one point and no colour, the second has neither,
    // the third has a colour but no points.
    QList<ChartSeries> series{ChartSeries{firstId, std::move(firstSeriesName), {{secondId, QStringLiteral("x"), 1.5}}, {}},
                              ChartSeries{secondId, QStringLiteral("B"), {}, {}},
                              ChartSeries{tableId, QStringLiteral("C"), {}, QStringLiteral("#FFFFFF")}};
    chart.dataSource = ChartDataSource::staticData(series);
    return chart;
}

// Rows are filled by position, so the order of the fields matters. An empty pair of braces for
// richTextData means no value, not an empty byte array.
struct HashCase
{
    const char *name;
    QString text;
    std::optional<QByteArray> richTextData;
    QList<ImageAttachmentModel> images;
    QList<TableAttachmentModel> tables;
    QList<ChartAttachmentModel> charts;
    const char *digest;
};

// GoogleTest finds this by argument lookup and prints the row's name on failure instead of a dump
// of the struct.
void PrintTo(const HashCase &row, std::ostream *out)
{
    *out << row.name;
}

class ContentHash : public ::testing::TestWithParam<HashCase>
{
};

TEST_P(ContentHash, IsTheSha256OfTheTextAndTheAttachmentLines)
{
    const HashCase &row = GetParam();
    // The stored hash "stale" is there to show that the result is computed afresh and not read
    // back from the field.
    const DocumentContent content(row.text, row.richTextData, someTime, someTime, 3, QStringLiteral("stale"));
    EXPECT_EQ(content.computeContentHash(row.images, row.tables, row.charts), QString::fromLatin1(row.digest));
}

// The first two digests are the standard SHA-256 values of no input and of "abc", so plain text is
// hashed with nothing added. The rich text row passes a length of 3 because its bytes start with a
// zero, which would otherwise end the string. Both two-chart rows expect the same digest, since
// charts are put in id order before hashing. Tests are named by index because the row names
// contain spaces, which GoogleTest doesn't accept in test names.
INSTANTIATE_TEST_SUITE_P(
    Digests, ContentHash,
    ::testing::Values(
        HashCase{"empty input", {}, {}, {}, {}, {},
                 "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        HashCase{"abc", QStringLiteral("abc"), {}, {}, {}, {},
                 "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        HashCase{"rich text bytes follow the text", QStringLiteral("x"), QByteArray("\x00\xffR", 3), {}, {}, {},
                 "d1a15c600a2f186b0315df49e28f8ff75517d789c21f6cd0393a93c61e09531f"},
        HashCase{"image at the origin", {}, {}, {image(firstId, QSizeF(400, 300), QPointF(0, 0))}, {}, {},
                 "50abaa078b7f04b481d7cd8dbf164537c86b2a94807d21d8f5d81400665a1661"},
        HashCase{"moved image with fractional and negative position", {}, {},
                 {image(firstId, QSizeF(400, 300), QPointF(12.25, -0.5))}, {}, {},
                 "d8f0f395bdc9022f724dcc051aad02fc4102d9f98f35b07ae95c3842f9710eee"},
        HashCase{"table", {}, {}, {}, {table({{"Name", "Qty"}, {"Apple", "3"}})}, {},
                 "531238f47b74026439d55fad9547e29d6a7a66d1135279d1f51fd063d7df34fe"},
        HashCase{"table without rows", {}, {}, {}, {table({})}, {},
                 "93b7849c4257363c6705a5527193dd857356de20948553e006a98b5e29c97afc"},
        HashCase{"table-bound and static charts", {}, {}, {}, {}, {lineChartOverTable(), pieWithThreeSeries()},
                 "cac5159811131c11df4cd5999f214e599f73117d40594536e56914b850f40b4a"},
        HashCase{"charts given in descending id order", {}, {}, {}, {}, {pieWithThreeSeries(), lineChartOverTable()},
                 "cac5159811131c11df4cd5999f214e599f73117d40594536e56914b850f40b4a"},
        HashCase{"images given in descending id order", QStringLiteral("t"), {},
                 {image(secondId, QSizeF(10.5, 20), QPointF(1, 2)), image(firstId, QSizeF(400, 300), QPointF(0, 0))},
                 {}, {}, "04669b1c10729d53771e2d4ad0e191c7541b951ff276308591c2f8bde6be9a3c"}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(ContentHash, IgnoresFieldsOutsideTheDigest)
{
    const DocumentContent content(QStringLiteral("body"), std::nullopt, someTime, someTime, 0, std::nullopt);
    const QString before = content.computeContentHash({image(firstId, QSizeF(400, 300), QPointF(0, 0))},
                                                      {table({{"a"}})}, {pieWithThreeSeries()});
    // Changes a series name, the palette and the chart title here, and the image's alt text and
    // the table's title below. Ids, sizes, positions and cell texts stay equal, so the two hashes
    // must match.
    ChartAttachmentModel recoloured = pieWithThreeSeries(QStringLiteral("renamed series"));
    recoloured.style.colorPalette = {QStringLiteral("#000000")};
    recoloured.title = QStringLiteral("Title");
    const QString after = content.computeContentHash(
        {image(firstId, QSizeF(400, 300), QPointF(0, 0), QStringLiteral("alt text"))},
        {table({{"a"}}, QStringLiteral("A title"))}, {recoloured});
    EXPECT_EQ(before, after);

    DocumentContent otherTimes = content;
    otherTimes.createdAt = someTime.addDays(3);
    otherTimes.version = 9;
    otherTimes.contentHash = QStringLiteral("whatever");
    EXPECT_EQ(otherTimes.computeContentHash({}, {}, {}), content.computeContentHash({}, {}, {}));
}

// Sorting by id must be stable: for equal ids the caller's order reaches the digest. The two
// images need different sizes, or swapping them would give the same input and prove nothing.
TEST(ContentHash, EqualIdsKeepTheirOrder)
{
    const DocumentContent content;
    const auto a = image(firstId, QSizeF(1, 1), QPointF(0, 0));
    const auto b = image(firstId, QSizeF(2, 2), QPointF(0, 0));
    EXPECT_NE(content.computeContentHash({a, b}, {}, {}), content.computeContentHash({b, a}, {}, {}));
}

} // namespace
