/*
 * Checks the chart model's value types and their JSON form: type texts, palette lookup, hex
 * colours, equality, encoding and decoding. Tests mostly start from one of two charts, the
 * static-data sample or the table-bound tableChart(), and change one thing before comparing.
 * Decoding rows encode such a chart, run an Edit on the JSON object and look at whether fromJson
 * accepts it. Ids from fixedId() repeat, so charts built separately can be equal, while series()
 * takes random ids, so its result has to be kept and compared with itself. A seeded run over
 * damaged text checks that whatever decodes also survives another round trip.
 */
#include "Models/ChartAttachmentModel.h"

#include "platform/Uuid.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace {

// Pads n with zeros to twelve decimal digits, so fixedId(2) ends in 000000000002 and the same n
// gives the same id on every call. n must not be negative: a minus sign would make the text
// unparsable and the id null.
QUuid fixedId(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Labels count the points already added, so values {5, 6} get P0 and P1. Ids are random, so two
// calls with the same arguments give unequal series.
ChartSeries series(const QString &name, std::optional<QString> color, const QList<double> &values)
{
    QList<ChartDataPoint> points;
    for (double value : values)
        points.append(ChartDataPoint{Uuid::random(), QStringLiteral("P%1").arg(points.size()), value});
    return ChartSeries{Uuid::random(), name, points, std::move(color)};
}

// Has no title, a negative x column and y columns that are unsorted with a repeat, so code that
// sorts, clamps or removes duplicates shows up as a difference. All ids are fixed, so two calls
// give equal charts.
ChartAttachmentModel tableChart()
{
    return ChartAttachmentModel{fixedId(1), std::nullopt, ChartType::line,
                                ChartDataSource::tableReference(fixedId(2), -4, {1, 2, 2, 0}),
                                ChartStyle{false, true, false, {QStringLiteral("#000000")}}};
}

} // namespace

// Static because the block text tests define a function with this same signature that prints the
// block instead; with external linkage the two would clash in one program.
static void PrintTo(const ChartAttachmentModel &chart, std::ostream *out)
{
    *out << QJsonDocument(chart.toJson()).toJson(QJsonDocument::Compact).constData();
}

// ---- Chart types ----

struct ChartTypeRow
{
    ChartType type;
    // Also becomes the suffix of the test's name, where GoogleTest accepts just letters, digits
    // and underscores.
    const char *rawValue;
    const char *displayName;
    const char *shortName;
    const char *iconName;
};

void PrintTo(const ChartTypeRow &row, std::ostream *out)
{
    *out << row.rawValue;
}

class ChartTypeTexts : public ::testing::TestWithParam<ChartTypeRow>
{
};

TEST_P(ChartTypeTexts, GivesItsTextsAndReadsBackFromItsRawValue)
{
    const ChartTypeRow &row = GetParam();
    EXPECT_EQ(rawValue(row.type), QString::fromLatin1(row.rawValue));
    EXPECT_EQ(displayName(row.type), QString::fromLatin1(row.displayName));
    EXPECT_EQ(shortName(row.type), QString::fromLatin1(row.shortName));
    EXPECT_EQ(iconName(row.type), QString::fromLatin1(row.iconName));
    EXPECT_EQ(chartTypeFromRawValue(QString::fromLatin1(row.rawValue)), row.type);
    // Ties the hash to that of the raw text under the same seed, so hashing the enum's number
    // instead would fail here even though hash containers would keep working.
    EXPECT_EQ(qHash(row.type, 7), qHash(QString::fromLatin1(row.rawValue), 7));
}

INSTANTIATE_TEST_SUITE_P(
    ChartType, ChartTypeTexts,
    ::testing::Values(ChartTypeRow{ChartType::bar, "bar", "Bar Chart", "Bar", "chart.bar.fill"},
                      ChartTypeRow{ChartType::line, "line", "Line Chart", "Line", "chart.line.uptrend.xyaxis"},
                      ChartTypeRow{ChartType::pie, "pie", "Pie Chart", "Pie", "chart.pie.fill"},
                      ChartTypeRow{ChartType::scatter, "scatter", "Scatter Plot", "Scatter", "chart.dots.scatter"},
                      ChartTypeRow{ChartType::area, "area", "Area Chart", "Area", "chart.xyaxis.line"}),
    [](const auto &info) { return std::string(info.param.rawValue); });

TEST(ChartType, ListsTheCasesInDeclarationOrder)
{
    const QList<ChartType> expected{ChartType::bar, ChartType::line, ChartType::pie, ChartType::scatter,
                                    ChartType::area};
    EXPECT_EQ(allChartTypes(), expected);
}

// No trimming, case folding or prefix match takes place, and empty text gives no type rather than
// a default. What a miss means is up to the caller: JSON decoding rejects the chart, while the
// block reader falls back to bar.
TEST(ChartType, RawValueMustMatchExactly)
{
    for (const char *text : {"Bar", " bar", "bar ", "BAR", "", "bars"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(chartTypeFromRawValue(QString::fromLatin1(text)).has_value());
    }
}

// ---- Colours ----

struct PaletteRow
{
    const char *name;
    QStringList palette;
    // 64 bits wide so that the largest qint64 can be tried as a position.
    qint64 position;
    QString expected;
};

void PrintTo(const PaletteRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartStyleColor : public ::testing::TestWithParam<PaletteRow>
{
};

TEST_P(ChartStyleColor, PicksThePaletteEntryByPosition)
{
    ChartStyle style;
    style.colorPalette = GetParam().palette;
    EXPECT_EQ(style.color(GetParam().position), GetParam().expected);
}

// The entry is the position modulo the palette size, with the eight default colours standing in
// for an empty palette. With two entries, 3 gives index 1, and with three, 9223372036854775807
// also leaves remainder 1. For -1 the C++ remainder is -1, which lies outside the list, so the
// lookup has to bring it into range; the expected index is 1.
INSTANTIATE_TEST_SUITE_P(
    ChartStyle, ChartStyleColor,
    ::testing::Values(PaletteRow{"emptyPaletteFirst", {}, 0, QStringLiteral("#FF6B6B")},
                      PaletteRow{"emptyPaletteLast", {}, 7, QStringLiteral("#D7BDE2")},
                      PaletteRow{"emptyPaletteWrapsAfterEight", {}, 8, QStringLiteral("#FF6B6B")},
                      PaletteRow{"twoEntriesOddPosition", {"#111111", "#222222"}, 3, QStringLiteral("#222222")},
                      PaletteRow{"twoEntriesEvenPosition", {"#111111", "#222222"}, 4, QStringLiteral("#111111")},
                      PaletteRow{"hugePosition", {"#111111", "#222222", "#333333"},
                                 std::numeric_limits<qint64>::max(), QStringLiteral("#222222")},
                      PaletteRow{"negativePositionDoesNotCrash", {"#111111", "#222222"}, -1,
                                 QStringLiteral("#222222")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChartStyle, DefaultPaletteHasTheEightColoursInOrder)
{
    const QStringList expected{"#FF6B6B", "#4ECDC4", "#45B7D1", "#F7DC6F",
                               "#82E0AA", "#F1948A", "#85C1E9", "#D7BDE2"};
    EXPECT_EQ(ChartStyle::defaultPalette(), expected);
    // A new style holds the default colours in its own field, so an empty palette is a separate
    // state that encoding must keep.
    EXPECT_EQ(ChartStyle().colorPalette, expected);
}

// Reading stops at the first character that is no hex digit, and the digits so far form one 24-bit
// number. "#12G456" therefore gives 0x12, which lands in the blue channel as (0, 0, 18). Without
// leading digits the number is 0, which is black.
TEST(ColorFromHex, ReadsLeadingHexDigitsAfterTrimmingAndDroppingHashes)
{
    const struct
    {
        const char *text;
        QColor expected;
    } rows[] = {
        {"#FF6B6B", QColor(255, 107, 107)},
        {" #4ecdc4\n", QColor(0x4E, 0xCD, 0xC4)},
        {"##45B7D1", QColor(0x45, 0xB7, 0xD1)},
        {"#12G456", QColor(0, 0, 0x12)},
        {"nothing", QColor(0, 0, 0)},
        {"", QColor(0, 0, 0)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        const QColor color = colorFromHex(QString::fromLatin1(row.text));
        EXPECT_EQ(color.rgb(), row.expected.rgb());
        // rgb() reports full opacity whatever the colour holds, so alpha needs its own check.
        EXPECT_EQ(color.alpha(), 255);
    }
}

// ---- Derived values and the sample ----

TEST(ChartAttachmentModel, TableBindingFollowsTheDataSource)
{
    const ChartAttachmentModel bound = tableChart();
    EXPECT_TRUE(bound.isTableBound());
    EXPECT_EQ(bound.boundTableId(), fixedId(2));

    // Both an empty and a filled series list count as static data. Each chart starts out bound, so
    // a table id remembered from before the assignment would be noticed.
    for (const QList<ChartSeries> &data : {QList<ChartSeries>{}, QList<ChartSeries>{series("S", {}, {1})}}) {
        ChartAttachmentModel chart = tableChart();
        chart.dataSource = ChartDataSource::staticData(data);
        EXPECT_FALSE(chart.isTableBound());
        EXPECT_FALSE(chart.boundTableId().has_value());
    }
    EXPECT_EQ(ChartAttachmentModel::defaultSize(), QSizeF(400, 300));
}

TEST(ChartAttachmentModel, SampleIsAMonthlySalesBarChart)
{
    const ChartAttachmentModel sample = ChartAttachmentModel::sample();
    EXPECT_FALSE(sample.id.isNull());
    EXPECT_EQ(sample.title, QStringLiteral("Monthly Sales"));
    EXPECT_EQ(sample.chartType, ChartType::bar);
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ(sample.style, (ChartStyle{true, true, true, ChartStyle::defaultPalette()}));
    ASSERT_NE(sample.dataSource.asStaticData(), nullptr);
    const QList<ChartSeries> &all = sample.dataSource.asStaticData()->series;
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].name, QStringLiteral("Sales"));
    EXPECT_EQ(all[0].color, QStringLiteral("#FF6B6B"));
    const QList<ChartDataPoint> &points = all[0].dataPoints;
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points[0].label, QStringLiteral("Jan"));
    EXPECT_EQ(points[0].value, 100.0);
    EXPECT_EQ(points[1].label, QStringLiteral("Feb"));
    EXPECT_EQ(points[1].value, 150.0);
    EXPECT_EQ(points[2].label, QStringLiteral("Mar"));
    EXPECT_EQ(points[2].value, 200.0);
    EXPECT_NE(points[0].id, points[1].id);
}

// ---- Equality ----

TEST(ChartAttachmentModel, SamplesDifferByTheirIds)
{
    const ChartAttachmentModel first = ChartAttachmentModel::sample();
    ChartAttachmentModel second = ChartAttachmentModel::sample();
    EXPECT_NE(first, second);

    second.id = first.id;
    EXPECT_NE(first, second) << "series and point ids still differ";

    // Copying the source brings over the series and point ids, the last difference left; title,
    // type and style match between samples.
    second.dataSource = first.dataSource;
    EXPECT_EQ(first, second);
}

TEST(ChartAttachmentModel, EqualityComparesEveryField)
{
    const ChartAttachmentModel base = tableChart();
    // Edits a fresh copy of base for each case, so changes do not add up and every inequality
    // below comes from one field.
    const auto changed = [&](auto change) {
        ChartAttachmentModel copy = base;
        change(copy);
        return copy;
    };
    EXPECT_EQ(base, changed([](ChartAttachmentModel &) {}));
    EXPECT_NE(base, changed([](ChartAttachmentModel &c) { c.id = fixedId(9); }));
    // The base chart has no title, so this shows that an absent title and an empty one are not
    // equal.
    EXPECT_NE(base, changed([](ChartAttachmentModel &c) { c.title = QString(); }));
    EXPECT_NE(base, changed([](ChartAttachmentModel &c) { c.chartType = ChartType::area; }));
    EXPECT_NE(base, changed([](ChartAttachmentModel &c) { c.style.showGrid = false; }));
    EXPECT_NE(base, changed([](ChartAttachmentModel &c) {
        c.dataSource = ChartDataSource::tableReference(fixedId(2), -4, {1, 2, 0, 2});
    }));
    EXPECT_NE(base, changed([](ChartAttachmentModel &c) { c.dataSource = ChartDataSource::staticData({}); }));
}

TEST(ChartDataPoint, NotANumberEqualsNothing)
{
    const ChartDataPoint point{fixedId(1), QStringLiteral("a"), std::nan("")};
    const ChartDataPoint other = ChartDataPoint{fixedId(1), QStringLiteral("a"), std::nan("")};
    EXPECT_NE(point, other);
    EXPECT_EQ((ChartDataPoint{fixedId(1), QStringLiteral("a"), 0.0}),
              (ChartDataPoint{fixedId(1), QStringLiteral("a"), -0.0}));
}

// ---- JSON ----

namespace {

// Goes through real text, which decoding the object directly would skip, so number formatting and
// parsing are covered too. A failed read is recorded with EXPECT and a default chart returned,
// because ASSERT cannot be used in a function that returns a value.
ChartAttachmentModel throughJsonText(const ChartAttachmentModel &chart)
{
    const QByteArray text = QJsonDocument(chart.toJson()).toJson();
    const std::optional<ChartAttachmentModel> read = ChartAttachmentModel::fromJson(QJsonDocument::fromJson(text).object());
    EXPECT_TRUE(read.has_value()) << text.constData();
    return read.value_or(ChartAttachmentModel{});
}

} // namespace

TEST(ChartAttachmentModelJson, RoundTripsThroughJsonText)
{
    ChartAttachmentModel emptyTitle = tableChart();
    emptyTitle.title = QString();
    ChartAttachmentModel mixed = ChartAttachmentModel::sample();
    mixed.dataSource = ChartDataSource::staticData(
        {series("no colour", std::nullopt, {-1.5, 1e300, 0.1}), series("empty", QStringLiteral("#ABCDEF"), {})});
    mixed.style.colorPalette.clear();
    ChartAttachmentModel extremeColumns = tableChart();
    // These columns need all 64 bits. The maximum turned into a double would become
    // 9223372036854775808, so neither encoding nor decoding may pass columns through one.
    extremeColumns.dataSource = ChartDataSource::tableReference(
        fixedId(3), std::numeric_limits<qint64>::min(), {std::numeric_limits<qint64>::max(), 0});

    const struct
    {
        const char *name;
        ChartAttachmentModel chart;
    } rows[] = {{"sample", ChartAttachmentModel::sample()},
                {"tableBoundWithoutTitle", tableChart()},
                {"emptyTitle", emptyTitle},
                {"seriesWithAndWithoutColourAndEmptyPalette", mixed},
                {"extremeColumns", extremeColumns}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // An empty optional is unequal to a chart, so a failed decode fails here as well. If just
        // the next check fails, the loss lies in the text step.
        EXPECT_EQ(ChartAttachmentModel::fromJson(row.chart.toJson()), row.chart);
        EXPECT_EQ(throughJsonText(row.chart), row.chart);
    }
}

TEST(ChartAttachmentModelJson, WritesTheDocumentedKeys)
{
    ChartAttachmentModel chart = ChartAttachmentModel::sample();
    chart.title.reset();
    QJsonObject object = chart.toJson();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical.
    EXPECT_EQ(object.keys(), (QStringList{"chartType", "dataSource", "id", "style"}));
    EXPECT_EQ(object.value("id").toString(), Uuid::text(chart.id));
    EXPECT_EQ(object.value("chartType").toString(), QStringLiteral("bar"));
    EXPECT_EQ(object.value("style").toObject().keys(),
              (QStringList{"colorPalette", "showAxisLabels", "showGrid", "showLegend"}));

    const QJsonObject seriesObject =
        object.value("dataSource").toObject().value("staticData").toObject().value("series").toArray().at(0).toObject();
    EXPECT_EQ(seriesObject.keys(), (QStringList{"color", "dataPoints", "id", "name"}));
    EXPECT_EQ(seriesObject.value("dataPoints").toArray().at(0).toObject().keys(),
              (QStringList{"id", "label", "value"}));
    EXPECT_FALSE(series("S", std::nullopt, {}).toJson().contains("color"));

    chart.title = QString();
    object = chart.toJson();
    // Needed before comparing the text, since toString() on a missing key also gives an empty
    // string.
    ASSERT_TRUE(object.value("title").isString());
    EXPECT_EQ(object.value("title").toString(), QString());

    const QJsonObject table = tableChart().dataSource.toJson();
    EXPECT_EQ(table.keys(), QStringList{"tableReference"});
    EXPECT_EQ(table.value("tableReference").toObject().value("yColumns").toArray(), (QJsonArray{1, 2, 2, 0}));
    EXPECT_EQ(table.value("tableReference").toObject().value("xColumn").toInteger(), -4);
}

TEST(ChartAttachmentModelJson, MissingOrNullTitleDecodesAsAbsent)
{
    for (const QJsonValue &title : {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null)}) {
        QJsonObject object = tableChart().toJson();
        // tableChart() writes no title key, so the undefined case leaves the object as it is and
        // the null case adds a key.
        if (!title.isUndefined())
            object.insert("title", title);
        const std::optional<ChartAttachmentModel> chart = ChartAttachmentModel::fromJson(object);
        ASSERT_TRUE(chart.has_value());
        EXPECT_FALSE(chart->title.has_value());
    }
}

namespace {

using Edit = std::function<void(QJsonObject &)>;

/// Applies an edit to the object at a path of keys inside the chart's JSON.
Edit at(QStringList path, Edit edit)
{
    // Captured by value, since the returned function runs after this call has ended.
    return [path, edit](QJsonObject &object) {
        if (path.isEmpty())
            return edit(object);
        // toObject() gives a copy, so each level edits its copy and inserts it back; otherwise the
        // change would be lost. For {"dataSource", "tableReference"} the inner object goes back
        // into dataSource, then that into the chart. A missing key reads as an empty object and is
        // created.
        QJsonObject inner = object.value(path.first()).toObject();
        at(path.mid(1), edit)(inner);
        object.insert(path.first(), inner);
    };
}

Edit setKey(const QString &key, const QJsonValue &value)
{
    return [key, value](QJsonObject &object) { object.insert(key, value); };
}

Edit removeKey(const QString &key)
{
    // Removing an absent key does nothing, so a mistyped name leaves the chart intact and a row
    // expecting rejection fails.
    return [key](QJsonObject &object) { object.remove(key); };
}

/// Applies an edit to the first series of the sample's JSON.
Edit onFirstSeries(Edit edit)
{
    // Works on the sample only: tableChart() has no series array to take an element from. Array
    // and object are copies, so both are written back.
    return at({"dataSource", "staticData"}, [edit](QJsonObject &data) {
        QJsonArray all = data.value("series").toArray();
        QJsonObject first = all.at(0).toObject();
        edit(first);
        all.replace(0, first);
        data.insert("series", all);
    });
}

} // namespace

struct JsonEditRow
{
    const char *name;
    // Picks tableChart() when true and the sample when false. It must fit the edit's path: on the
    // wrong chart, at() would create the other case key and the object would be refused for
    // holding both.
    bool tableBound;
    Edit edit;
    bool decodes;
};

void PrintTo(const JsonEditRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartJsonDecoding : public ::testing::TestWithParam<JsonEditRow>
{
};

TEST_P(ChartJsonDecoding, AcceptsOrRejectsTheEditedObject)
{
    const JsonEditRow &row = GetParam();
    QJsonObject object = (row.tableBound ? tableChart() : ChartAttachmentModel::sample()).toJson();
    row.edit(object);
    EXPECT_EQ(ChartAttachmentModel::fromJson(object).has_value(), row.decodes);
}

// Unknown keys are tolerated, but a known key with the wrong type refuses the whole chart, even
// for one entry in a list. A column written as 2.0 passes because it is whole; 1.5 and the text
// "2" do not. The point without a value has a valid id and label, leaving one reason for refusal.
INSTANTIATE_TEST_SUITE_P(
    ChartAttachmentModelJson, ChartJsonDecoding,
    ::testing::Values(
        JsonEditRow{"missingId", false, removeKey("id"), false},
        JsonEditRow{"idNotUuid", false, setKey("id", "chart-1"), false},
        JsonEditRow{"lowerCaseId", false, setKey("id", "ba7816bf-8f01-4fea-8141-40de5dae2223"), true},
        JsonEditRow{"titleNotText", false, setKey("title", 3), false},
        JsonEditRow{"unknownChartType", false, setKey("chartType", "Bar"), false},
        JsonEditRow{"missingChartType", false, removeKey("chartType"), false},
        JsonEditRow{"missingDataSource", false, removeKey("dataSource"), false},
        JsonEditRow{"dataSourceWithBothCases", false,
                    at({"dataSource"}, setKey("tableReference", tableChart().dataSource.toJson().value(
                                                                   "tableReference"))),
                    false},
        JsonEditRow{"dataSourceWithNeitherCase", false, setKey("dataSource", QJsonObject{{"other", 1}}), false},
        JsonEditRow{"dataSourceWithAnExtraKey", false, at({"dataSource"}, setKey("other", 1)), true},
        JsonEditRow{"styleWithoutPalette", false, at({"style"}, removeKey("colorPalette")), false},
        JsonEditRow{"styleFlagNotBoolean", false, at({"style"}, setKey("showGrid", 1)), false},
        JsonEditRow{"paletteEntryNotText", false, at({"style"}, setKey("colorPalette", QJsonArray{"#FFFFFF", 1})),
                    false},
        JsonEditRow{"seriesWithoutName", false, onFirstSeries(removeKey("name")), false},
        JsonEditRow{"seriesColourNotText", false, onFirstSeries(setKey("color", 5)), false},
        JsonEditRow{"seriesColourNull", false, onFirstSeries(setKey("color", QJsonValue::Null)), true},
        JsonEditRow{"pointWithoutValue", false,
                    onFirstSeries(setKey("dataPoints", QJsonArray{QJsonObject{
                                                           {"id", "BA7816BF-8F01-4FEA-8141-40DE5DAE2223"},
                                                           {"label", "x"}}})),
                    false},
        JsonEditRow{"pointsNotArray", false, onFirstSeries(setKey("dataPoints", QJsonObject{})), false},
        JsonEditRow{"xColumnFraction", true, at({"dataSource", "tableReference"}, setKey("xColumn", 1.5)), false},
        JsonEditRow{"xColumnWholeFloat", true, at({"dataSource", "tableReference"}, setKey("xColumn", 2.0)), true},
        JsonEditRow{"xColumnText", true, at({"dataSource", "tableReference"}, setKey("xColumn", "2")), false},
        JsonEditRow{"yColumnsWithText", true,
                    at({"dataSource", "tableReference"}, setKey("yColumns", QJsonArray{1, "2"})), false},
        JsonEditRow{"tableIdMissing", true, at({"dataSource", "tableReference"}, removeKey("tableId")), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChartAttachmentModelJson, RandomlyDamagedJsonDoesNotCrash)
{
    std::mt19937 random(20240611);
    // Two documents in a row, so a cut in the second leaves trailing text after a complete object.
    const QByteArray text = QJsonDocument(ChartAttachmentModel::sample().toJson()).toJson(QJsonDocument::Compact) +
                            QJsonDocument(tableChart().toJson()).toJson(QJsonDocument::Compact);
    const QByteArray alphabet = "{}[]\":,0123456789.-eE truefalsnul#ABCDEF";
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = text.left(std::uniform_int_distribution<int>(0, int(text.size()))(random));
        for (int edits = std::uniform_int_distribution<int>(0, 4)(random); edits > 0; --edits) {
            // The upper bound is inclusive, so an insert may land at the very end and also works
            // on empty text. The alphabet index needs the -1, because at() must stay in range.
            const int position = std::uniform_int_distribution<int>(0, int(damaged.size()))(random);
            damaged.insert(position, alphabet.at(std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(random)));
        }
        const std::optional<ChartAttachmentModel> chart =
            ChartAttachmentModel::fromJson(QJsonDocument::fromJson(damaged).object());
        if (chart) {
            EXPECT_EQ(ChartAttachmentModel::fromJson(chart->toJson()), chart);
        }
    }
}

TEST(ChartAttachmentModelJson, ADataSourceWithoutExactlyOneCaseKeyFailsWithTheKeyCountMessage)
{
    const QJsonObject tableReference = tableChart().dataSource.toJson();
    const QJsonObject staticData = ChartAttachmentModel::sample().dataSource.toJson();
    QJsonObject both = staticData;
    both.insert("tableReference", tableReference.value("tableReference"));
    QJsonObject damagedReference = tableReference;
    // Keeps the single case key but leaves out the table id and y columns, so the failure lies
    // past the key count.
    damagedReference.insert("tableReference", QJsonObject{{"xColumn", 1}});
    const struct
    {
        const char *name;
        QJsonObject dataSource;
        bool decodes;
        // Empty on success, but also for the damaged body, so an empty message alone does not mean
        // that decoding worked.
        QString error;
    } rows[] = {
        {"both case keys", both, false, QStringLiteral("Invalid number of keys found, expected one.")},
        {"neither case key", QJsonObject{{"other", 1}}, false,
         QStringLiteral("Invalid number of keys found, expected one.")},
        {"empty object", QJsonObject{}, false, QStringLiteral("Invalid number of keys found, expected one.")},
        {"one key with a damaged body", damagedReference, false, QString()},
        {"one key", tableReference, true, QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString sourceError;
        EXPECT_EQ(ChartDataSource::fromJson(row.dataSource, &sourceError).has_value(), row.decodes);
        EXPECT_EQ(sourceError, row.error);

        QJsonObject chart = tableChart().toJson();
        // Puts the same source into a whole chart, where the message must come through unchanged.
        chart.insert("dataSource", row.dataSource);
        QString chartError;
        EXPECT_EQ(ChartAttachmentModel::fromJson(chart, &chartError).has_value(), row.decodes);
        EXPECT_EQ(chartError, row.error);
    }
}
