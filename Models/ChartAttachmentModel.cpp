/*
 * Converts a chart between its model value, the fenced text block kept in a document, and JSON.
 * Writing collects lines through small helpers and joins them; reading feeds each trimmed line to
 * a ChartBlockReader, whose current section decides how a line without a general key is
 * understood, and which builds the chart once at the end. The text reader fills gaps with
 * defaults, while the JSON reader gives nothing as soon as a required value is missing or
 * malformed. Series and points have no ids in the text, so each reading gives them new random
 * ones.
 */
#include "Models/ChartAttachmentModel.h"

#include "Models/BlockLines.h"
#include "Models/NumberText.h"

#include "platform/Uuid.h"

#include <QJsonValue>
#include <QStringList>
#include <QStringTokenizer>

#include <algorithm>
#include <limits>

// ---- Writing the block ----

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString flagText(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

void appendStaticData(QStringList &lines, const ChartDataSource::StaticData &data)
{
    lines.append(QStringLiteral("source: inline"));
    // Without series the block says only "source: inline"; the reader then finds no table id and
    // no series, and gives empty static data again.
    if (data.series.isEmpty())
        return;
    lines.append(QStringLiteral("data:"));
    for (const ChartSeries &series : data.series) {
        // Nesting shows only in the indentation, which is trimmed away on reading; the reader
        // knows a series by "- name:" and a point by "- [".
        lines.append(QStringLiteral("  - name: ") + quoted(series.name));
        // An absent colour writes no line, so it is absent again after reading instead of becoming
        // an empty text.
        if (series.color)
            lines.append(QStringLiteral("    color: ") + quoted(*series.color));
        lines.append(QStringLiteral("    points:"));
        // Both texts go into one arg call, which fills the two markers in a single pass. With two
        // chained calls a label such as "%2" would itself be replaced by the value.
        for (const ChartDataPoint &point : series.dataPoints)
            lines.append(QStringLiteral("      - [%1, %2]").arg(quoted(point.label), floatText(point.value)));
    }
}

void appendTableReference(QStringList &lines, const ChartDataSource::TableReference &reference)
{
    QStringList yColumns;
    for (qint64 column : reference.yColumns)
        yColumns.append(QString::number(column));
    // The table id stands where static data has the word "inline"; that is how the reader tells
    // the two kinds of source apart.
    lines.append(QStringLiteral("source: ") + Uuid::text(reference.tableId));
    lines.append(QStringLiteral("mapping:"));
    lines.append(QStringLiteral("  x: ") + QString::number(reference.xColumn));
    // Columns 1 and 2 give "y: [1, 2]"; the order is kept because it is the drawing order.
    lines.append(QStringLiteral("  y: [") + yColumns.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

void appendStyle(QStringList &lines, const ChartStyle &style)
{
    lines.append(QStringLiteral("style:"));
    lines.append(QStringLiteral("  legend: ") + flagText(style.showLegend));
    lines.append(QStringLiteral("  grid: ") + flagText(style.showGrid));
    lines.append(QStringLiteral("  axisLabels: ") + flagText(style.showAxisLabels));
    // The default palette is not written, since the reader supplies it when there is no colors
    // line. An empty palette differs from the default and is written as "colors: []", which reads
    // back as empty.
    if (style.colorPalette == ChartStyle::defaultPalette())
        return;
    QStringList colors;
    for (const QString &color : style.colorPalette)
        colors.append(quoted(color));
    lines.append(QStringLiteral("  colors: [") + colors.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

} // namespace

QString ChartAttachmentModel::kvmlBlock() const
{
    QStringList lines{QStringLiteral("```korvex-chart"), QStringLiteral("---"), QStringLiteral("id: ") + Uuid::text(id),
                      QStringLiteral("type: ") + rawValue(chartType)};
    // An empty title is treated like an absent one here, so it comes back from the block as
    // absent.
    if (title && !title->isEmpty())
        lines.append(QStringLiteral("title: ") + quoted(*title));
    // The data source holds exactly one of its two cases, so one of these two pointers is null and
    // a single source line is written.
    if (const ChartDataSource::StaticData *data = dataSource.asStaticData())
        appendStaticData(lines, *data);
    if (const ChartDataSource::TableReference *reference = dataSource.asTableReference())
        appendTableReference(lines, *reference);
    appendStyle(lines, style);
    lines.append(QStringLiteral("---"));
    lines.append(QStringLiteral("```"));
    return lines.join(QLatin1Char('\n'));
}

// ---- Reading the block ----

namespace {

bool isBracket(QChar c)
{
    return c == u'[' || c == u']';
}

/// One comma-separated piece of a list as it reads with every "[" and "]" removed and its blanks trimmed. The
/// brackets and blanks at the ends are cut off the view; the rare piece with brackets inside is copied without
/// them into scratch.
QStringView listPiece(QStringView piece, QString &scratch)
{
    // Brackets and blanks are cut in any mixture, so a first piece such as "[ 12" and a last one
    // such as " 12 ]" both become "12".
    const auto trimmable = [](QChar c) { return isBracket(c) || BlockLines::isBlank(c); };
    while (!piece.isEmpty() && trimmable(piece.front()))
        piece = piece.sliced(1);
    while (!piece.isEmpty() && trimmable(piece.back()))
        piece.chop(1);
    if (std::none_of(piece.begin(), piece.end(), isBracket))
        return piece;
    scratch.clear();
    for (QChar c : piece) {
        if (!isBracket(c))
            scratch.append(c);
    }
    // The view returned here points into scratch and holds only until scratch is changed, so a
    // caller must use or copy it before the next call with the same scratch.
    return scratch;
}

/// A decimal floating-point text (sign, digits, fraction, exponent), "inf" with a sign or "nan"; none otherwise.
/// Magnitudes beyond the float range read as infinity or zero.
std::optional<double> numberFromText(QStringView text)
{
    // The words for special values are tested first; only the remaining texts reach decimalNumber.
    if (BlockLines::is(text, u"nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (BlockLines::is(text, u"inf") || BlockLines::is(text, u"+inf"))
        return std::numeric_limits<double>::infinity();
    if (BlockLines::is(text, u"-inf"))
        return -std::numeric_limits<double>::infinity();
    return decimalNumber(text);
}

QList<qint64> integersFromList(QStringView value)
{
    QList<qint64> numbers;
    QString scratch;
    for (QStringView piece : value.tokenize(u',')) {
        // A piece that is not a whole number is skipped and the others keep their order: "[0, x,
        // 2]" gives 0 and 2.
        if (const std::optional<qint64> number = integerNumber(listPiece(piece, scratch)))
            numbers.append(*number);
    }
    return numbers;
}

/// The unquoted entries of a colours list; a list with nothing between its brackets is empty.
QStringList paletteFromList(QStringView value)
{
    QString scratch;
    // Splitting an empty text still yields one empty piece, so without this test "[]" would become
    // a palette of one empty colour.
    if (BlockLines::indexOf(value, u',') < 0 && listPiece(value, scratch).isEmpty())
        return {};
    QStringList palette;
    for (QStringView piece : value.tokenize(u','))
        palette.append(BlockLines::unquoted(listPiece(piece, scratch)));
    return palette;
}

// The part of the block that the reader is in. It starts at none and changes only at a source,
// mapping, data or style line.
enum class Section { none, source, mapping, data, style };

/// Collects what the lines of a chart block say; the last line of a key wins.
class ChartBlockReader
{
public:
    void read(QStringView line);
    /// The chart the lines describe; it takes over what was collected, so it is asked once, after the last line.
    ChartAttachmentModel model();

private:
    bool readAnySectionLine(QStringView line);
    void readMappingLine(QStringView line);
    void readDataLine(QStringView line);
    void readStyleLine(QStringView line);
    void readDataPoint(QStringView line);
    void finishSeries();

    // While this is empty, model() gives the chart a random id.
    std::optional<QUuid> m_id;
    std::optional<QString> m_title;
    ChartType m_chartType = ChartType::bar;
    // Set from a source line that does not say "inline". Whether it holds an id decides in model()
    // between a table reference and static data.
    std::optional<QUuid> m_tableId;
    qint64 m_xColumn = 0;
    QList<qint64> m_yColumns;
    // The finished series, in the order of their name lines.
    QList<ChartSeries> m_series;
    // The series whose colour and points are still being read. It moves to m_series when the next
    // name line comes or the block ends.
    std::optional<ChartSeries> m_openSeries;
    bool m_showLegend = true;
    bool m_showGrid = true;
    bool m_showAxisLabels = true;
    // Empty when no colors line was read, which means the default palette; an empty list inside
    // means the block asked for an empty one.
    std::optional<QStringList> m_palette;
    Section m_section = Section::none;
};

void ChartBlockReader::read(QStringView line)
{
    // Fences and "---" carry no data. The general keys are tried before the section's own, so they
    // are understood in whichever section they stand.
    if (BlockLines::hasPrefix(line, u"```") || BlockLines::is(line, u"---") || readAnySectionLine(line))
        return;
    switch (m_section) {
    case Section::mapping:
        readMappingLine(line);
        break;
    case Section::data:
        readDataLine(line);
        break;
    case Section::style:
        readStyleLine(line);
        break;
    // These sections have no lines of their own, so an unknown line here is ignored.
    case Section::none:
    case Section::source:
        break;
    }
}

// Handles the keys that count in every section and reports whether the line was one of them. The
// id, type and title lines leave the current section as it is.
bool ChartBlockReader::readAnySectionLine(QStringView line)
{
    QStringView value;
    if (BlockLines::hasKey(line, u"id:", value)) {
        m_id = BlockLines::id(value);
    } else if (BlockLines::hasKey(line, u"type:", value)) {
        // An unknown type name falls back to a bar chart instead of failing.
        m_chartType = chartTypeFromRawValue(value.toString()).value_or(ChartType::bar);
    } else if (BlockLines::hasKey(line, u"title:", value)) {
        m_title = BlockLines::unquoted(value);
    } else if (BlockLines::hasKey(line, u"source:", value)) {
        // This also ends a section read before, so the lines that follow are ignored until the
        // next section starts.
        m_section = Section::source;
        if (!BlockLines::is(value, u"inline"))
            m_tableId = BlockLines::id(value);
    } else if (BlockLines::hasPrefix(line, u"mapping:")) {
        // Only the start of the line matters for this and the next two keys; their contents come
        // on the lines below.
        m_section = Section::mapping;
    } else if (BlockLines::hasPrefix(line, u"data:")) {
        m_section = Section::data;
    } else if (BlockLines::hasPrefix(line, u"style:")) {
        m_section = Section::style;
    } else {
        // Tells read() to pass the line on to the current section.
        return false;
    }
    return true;
}

void ChartBlockReader::readMappingLine(QStringView line)
{
    QStringView value;
    if (BlockLines::hasKey(line, u"x:", value))
        m_xColumn = integerNumber(value).value_or(0);
    else if (BlockLines::hasKey(line, u"y:", value))
        m_yColumns = integersFromList(value);
}

void ChartBlockReader::readDataLine(QStringView line)
{
    QStringView value;
    if (BlockLines::hasKey(line, u"- name:", value)) {
        // Only one series can be open, so the previous one must be stored before it is
        // overwritten.
        finishSeries();
        m_openSeries = ChartSeries{Uuid::random(), BlockLines::unquoted(value), {}, std::nullopt};
    } else if (BlockLines::hasKey(line, u"color:", value)) {
        // A colour before the first name line has no series to belong to and is dropped.
        if (m_openSeries)
            m_openSeries->color = BlockLines::unquoted(value);
    } else if (BlockLines::hasPrefix(line, u"- [")) {
        readDataPoint(line);
    }
}

/// "- [label, value]": the label unquoted, the value 0 when it is not a number; fewer than two pieces add nothing.
void ChartBlockReader::readDataPoint(QStringView line)
{
    // The caller has matched "- [", so there are at least two characters to cut. For "- ["Jan",
    // 100]" this leaves "["Jan", 100]".
    const QStringView list = line.sliced(2);
    const qsizetype comma = BlockLines::indexOf(list, u',');
    if (comma < 0 || !m_openSeries)
        return;
    const qsizetype valueEnd = BlockLines::indexOf(list, u',', comma + 1);
    // The value piece ends at the second comma or at the end of the list, and anything after a
    // second comma is ignored. In "["Jan", 100]" the comma is at 6 and the size is 12, so 12 - 6 -
    // 1 = 5 characters remain, " 100]", which listPiece cuts to "100".
    const QStringView valuePiece = list.sliced(comma + 1, (valueEnd < 0 ? list.size() : valueEnd) - comma - 1);
    QString scratch;
    // The label is copied into its own string before the next listPiece call may overwrite
    // scratch.
    const QString label = BlockLines::unquoted(listPiece(list.first(comma), scratch));
    const double value = numberFromText(listPiece(valuePiece, scratch)).value_or(0.0);
    m_openSeries->dataPoints.append(ChartDataPoint{Uuid::random(), label, value});
}

void ChartBlockReader::readStyleLine(QStringView line)
{
    // A flag is on when "true" stands anywhere in its line, and off for every other text,
    // including a missing value.
    const bool saysTrue = line.contains(u"true");
    QStringView value;
    if (BlockLines::hasPrefix(line, u"legend:"))
        m_showLegend = saysTrue;
    else if (BlockLines::hasPrefix(line, u"grid:"))
        m_showGrid = saysTrue;
    else if (BlockLines::hasPrefix(line, u"axisLabels:"))
        m_showAxisLabels = saysTrue;
    else if (BlockLines::hasKey(line, u"colors:", value))
        m_palette = paletteFromList(value);
}

void ChartBlockReader::finishSeries()
{
    if (m_openSeries)
        m_series.append(std::move(*m_openSeries));
    // Moving the series out leaves the optional still holding a value, so without the reset a
    // second call would append an emptied series.
    m_openSeries.reset();
}

ChartAttachmentModel ChartBlockReader::model()
{
    // The last series has no name line after it to close it, so it is stored here, before m_series
    // is moved away.
    finishSeries();
    // With a table id the collected series are left unused; columns that were not given stay at 0
    // for x and an empty list for y.
    ChartDataSource dataSource = m_tableId ? ChartDataSource::tableReference(*m_tableId, m_xColumn, m_yColumns)
                                           : ChartDataSource::staticData(std::move(m_series));
    ChartStyle style{m_showLegend, m_showGrid, m_showAxisLabels, m_palette.value_or(ChartStyle::defaultPalette())};
    return ChartAttachmentModel{m_id ? *m_id : Uuid::random(), std::move(m_title), m_chartType, std::move(dataSource),
                                std::move(style)};
}

} // namespace

ChartAttachmentModel ChartAttachmentModel::fromKvmlBlock(QStringView block)
{
    ChartBlockReader reader;
    // Trimming here lets the reader match keys without regard to how deeply a line is indented.
    for (const QStringView line : BlockLines::Lines(block))
        reader.read(BlockLines::trimmed(line));
    return reader.model();
}

// ---- The record ----

QSizeF ChartAttachmentModel::defaultSize()
{
    return QSizeF(400, 300);
}

ChartAttachmentModel ChartAttachmentModel::sample()
{
    // Ids are drawn anew on each call, so two samples never share their identity.
    const QList<ChartDataPoint> points{ChartDataPoint{Uuid::random(), QStringLiteral("Jan"), 100},
                                       ChartDataPoint{Uuid::random(), QStringLiteral("Feb"), 150},
                                       ChartDataPoint{Uuid::random(), QStringLiteral("Mar"), 200}};
    // The colour is set on the series itself and equals the first entry of the default palette.
    const ChartSeries sales{Uuid::random(), QStringLiteral("Sales"), points, QStringLiteral("#FF6B6B")};
    return ChartAttachmentModel{Uuid::random(), QStringLiteral("Monthly Sales"), ChartType::bar,
                                ChartDataSource::staticData({sales}), ChartStyle{}};
}

bool ChartAttachmentModel::isTableBound() const
{
    return dataSource.asTableReference() != nullptr;
}

std::optional<QUuid> ChartAttachmentModel::boundTableId() const
{
    if (const ChartDataSource::TableReference *reference = dataSource.asTableReference())
        return reference->tableId;
    return std::nullopt;
}

QJsonObject ChartAttachmentModel::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), Uuid::text(id)},
                       {QStringLiteral("chartType"), rawValue(chartType)},
                       {QStringLiteral("dataSource"), dataSource.toJson()},
                       {QStringLiteral("style"), style.toJson()}};
    // Unlike the block text, JSON keeps an empty title, so it stays distinct from an absent one.
    if (title)
        object.insert(QStringLiteral("title"), *title);
    return object;
}

std::optional<ChartAttachmentModel> ChartAttachmentModel::fromJson(const QJsonObject &object, QString *error)
{
    const std::optional<QUuid> id = Uuid::parse(object.value(QLatin1String("id")).toString());
    const QJsonValue title = object.value(QLatin1String("title"));
    const bool titleAbsent = title.isUndefined() || title.isNull();
    // A missing or non-text type reads as an empty text, which matches no chart type and so fails
    // the check below.
    const std::optional<ChartType> chartType =
        chartTypeFromRawValue(object.value(QLatin1String("chartType")).toString());
    const QJsonValue dataSource = object.value(QLatin1String("dataSource"));
    const QJsonValue style = object.value(QLatin1String("style"));
    // Only this step can set error; when the data source is not an object, or another part is bad,
    // error stays as the caller left it.
    const std::optional<ChartDataSource> decodedSource =
        dataSource.isObject() ? ChartDataSource::fromJson(dataSource.toObject(), error) : std::nullopt;
    const std::optional<ChartStyle> decodedStyle =
        style.isObject() ? ChartStyle::fromJson(style.toObject()) : std::nullopt;
    // The parts are all decoded before this one check, so error may be set even when the id or
    // type is bad too.
    if (!id || !(titleAbsent || title.isString()) || !chartType || !decodedSource || !decodedStyle)
        return std::nullopt;
    return ChartAttachmentModel{*id, titleAbsent ? std::nullopt : std::optional<QString>(title.toString()), *chartType,
                                *decodedSource, *decodedStyle};
}
