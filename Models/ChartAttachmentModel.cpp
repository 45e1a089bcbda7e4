#include "Models/ChartAttachmentModel.h"

#include "Models/NumberText.h"

#include "platform/Uuid.h"

#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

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
    if (data.series.isEmpty())
        return;
    lines.append(QStringLiteral("data:"));
    for (const ChartSeries &series : data.series) {
        lines.append(QStringLiteral("  - name: ") + quoted(series.name));
        if (series.color)
            lines.append(QStringLiteral("    color: ") + quoted(*series.color));
        lines.append(QStringLiteral("    points:"));
        for (const ChartDataPoint &point : series.dataPoints)
            lines.append(QStringLiteral("      - [%1, %2]").arg(quoted(point.label), floatText(point.value)));
    }
}

void appendTableReference(QStringList &lines, const ChartDataSource::TableReference &reference)
{
    QStringList yColumns;
    for (qint64 column : reference.yColumns)
        yColumns.append(QString::number(column));
    lines.append(QStringLiteral("source: ") + Uuid::text(reference.tableId));
    lines.append(QStringLiteral("mapping:"));
    lines.append(QStringLiteral("  x: ") + QString::number(reference.xColumn));
    lines.append(QStringLiteral("  y: [") + yColumns.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

void appendStyle(QStringList &lines, const ChartStyle &style)
{
    lines.append(QStringLiteral("style:"));
    lines.append(QStringLiteral("  legend: ") + flagText(style.showLegend));
    lines.append(QStringLiteral("  grid: ") + flagText(style.showGrid));
    lines.append(QStringLiteral("  axisLabels: ") + flagText(style.showAxisLabels));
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
    if (title && !title->isEmpty())
        lines.append(QStringLiteral("title: ") + quoted(*title));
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

/// Line feed, vertical tab, form feed, carriage return, next line, line separator, paragraph separator.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

/// A tab or any Unicode space separator.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toString();
}

QStringList trimmedLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text[i])) {
            lines.append(trimmedBlanks(QStringView(text).sliced(start, i - start)));
            start = i + 1;
        }
    }
    return lines;
}

/// Drops one character from each end when the text both begins and ends with a double quote.
QString unquoted(const QString &text)
{
    if (!text.startsWith(u'"') || !text.endsWith(u'"'))
        return text;
    return text.size() < 2 ? QString() : text.sliced(1, text.size() - 2);
}

/// An optional sign and decimal digits within the 64-bit signed range; none for anything else.
std::optional<qint64> integerFromText(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    bool ok = false;
    const qint64 number = pattern.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

/// A decimal floating-point text (sign, digits, fraction, exponent), "inf" with a sign or "nan"; none otherwise.
/// Magnitudes beyond the float range read as infinity or zero.
std::optional<double> numberFromText(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[+-]?(inf|([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?)|nan")));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QLocale::c().toDouble(text);
}

/// Removes every "[" and "]" and cuts the rest at every ",".
QStringList listPieces(QString text)
{
    text.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    return text.split(QLatin1Char(','));
}

QList<qint64> integersFromList(const QString &value)
{
    QList<qint64> numbers;
    for (const QString &piece : listPieces(value)) {
        if (const std::optional<qint64> number = integerFromText(trimmedBlanks(piece)))
            numbers.append(*number);
    }
    return numbers;
}

/// The unquoted entries of a colours list; a list with nothing between its brackets is empty.
QStringList paletteFromList(const QString &value)
{
    const QStringList pieces = listPieces(value);
    if (pieces.size() == 1 && trimmedBlanks(pieces.first()).isEmpty())
        return {};
    QStringList palette;
    for (const QString &piece : pieces)
        palette.append(unquoted(trimmedBlanks(piece)));
    return palette;
}

enum class Section { none, source, mapping, data, style };

/// Collects what the lines of a chart block say; the last line of a key wins.
class ChartBlockReader
{
public:
    void read(const QString &line);
    ChartAttachmentModel model();

private:
    bool readAnySectionLine(const QString &line);
    void readMappingLine(const QString &line);
    void readDataLine(const QString &line);
    void readStyleLine(const QString &line);
    void readDataPoint(const QString &line);
    void finishSeries();

    std::optional<QUuid> m_id;
    std::optional<QString> m_title;
    ChartType m_chartType = ChartType::bar;
    std::optional<QUuid> m_tableId;
    qint64 m_xColumn = 0;
    QList<qint64> m_yColumns;
    QList<ChartSeries> m_series;
    std::optional<ChartSeries> m_openSeries;
    bool m_showLegend = true;
    bool m_showGrid = true;
    bool m_showAxisLabels = true;
    std::optional<QStringList> m_palette;
    Section m_section = Section::none;
};

/// Whether the line begins with the key; then value holds the rest of the line, trimmed.
bool hasKey(const QString &line, QLatin1String key, QString &value)
{
    if (!line.startsWith(key))
        return false;
    value = trimmedBlanks(QStringView(line).sliced(key.size()));
    return true;
}

void ChartBlockReader::read(const QString &line)
{
    if (line.startsWith(QLatin1String("```")) || line == QLatin1String("---") || readAnySectionLine(line))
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
    case Section::none:
    case Section::source:
        break;
    }
}

bool ChartBlockReader::readAnySectionLine(const QString &line)
{
    QString value;
    if (hasKey(line, QLatin1String("id:"), value)) {
        m_id = Uuid::parse(value);
    } else if (hasKey(line, QLatin1String("type:"), value)) {
        m_chartType = chartTypeFromRawValue(value).value_or(ChartType::bar);
    } else if (hasKey(line, QLatin1String("title:"), value)) {
        m_title = unquoted(value);
    } else if (hasKey(line, QLatin1String("source:"), value)) {
        m_section = Section::source;
        if (value != QLatin1String("inline"))
            m_tableId = Uuid::parse(value);
    } else if (line.startsWith(QLatin1String("mapping:"))) {
        m_section = Section::mapping;
    } else if (line.startsWith(QLatin1String("data:"))) {
        m_section = Section::data;
    } else if (line.startsWith(QLatin1String("style:"))) {
        m_section = Section::style;
    } else {
        return false;
    }
    return true;
}

void ChartBlockReader::readMappingLine(const QString &line)
{
    QString value;
    if (hasKey(line, QLatin1String("x:"), value))
        m_xColumn = integerFromText(value).value_or(0);
    else if (hasKey(line, QLatin1String("y:"), value))
        m_yColumns = integersFromList(value);
}

void ChartBlockReader::readDataLine(const QString &line)
{
    QString value;
    if (hasKey(line, QLatin1String("- name:"), value)) {
        finishSeries();
        m_openSeries = ChartSeries{Uuid::random(), unquoted(value), {}, std::nullopt};
    } else if (hasKey(line, QLatin1String("color:"), value)) {
        if (m_openSeries)
            m_openSeries->color = unquoted(value);
    } else if (line.startsWith(QLatin1String("- ["))) {
        readDataPoint(line);
    }
}

/// "- [label, value]": the label unquoted, the value 0 when it is not a number; fewer than two pieces add nothing.
void ChartBlockReader::readDataPoint(const QString &line)
{
    const QStringList pieces = listPieces(line.sliced(2));
    if (pieces.size() < 2 || !m_openSeries)
        return;
    const QString label = unquoted(trimmedBlanks(pieces.at(0)));
    const double value = numberFromText(trimmedBlanks(pieces.at(1))).value_or(0.0);
    m_openSeries->dataPoints.append(ChartDataPoint{Uuid::random(), label, value});
}

void ChartBlockReader::readStyleLine(const QString &line)
{
    const bool saysTrue = line.contains(QLatin1String("true"));
    QString value;
    if (line.startsWith(QLatin1String("legend:")))
        m_showLegend = saysTrue;
    else if (line.startsWith(QLatin1String("grid:")))
        m_showGrid = saysTrue;
    else if (line.startsWith(QLatin1String("axisLabels:")))
        m_showAxisLabels = saysTrue;
    else if (hasKey(line, QLatin1String("colors:"), value))
        m_palette = paletteFromList(value);
}

void ChartBlockReader::finishSeries()
{
    if (m_openSeries)
        m_series.append(*m_openSeries);
    m_openSeries.reset();
}

ChartAttachmentModel ChartBlockReader::model()
{
    finishSeries();
    const ChartDataSource dataSource = m_tableId ? ChartDataSource::tableReference(*m_tableId, m_xColumn, m_yColumns)
                                                 : ChartDataSource::staticData(m_series);
    const ChartStyle style{m_showLegend, m_showGrid, m_showAxisLabels,
                           m_palette.value_or(ChartStyle::defaultPalette())};
    return ChartAttachmentModel{m_id.value_or(Uuid::random()), m_title, m_chartType, dataSource, style};
}

} // namespace

ChartAttachmentModel ChartAttachmentModel::fromKvmlBlock(const QString &block)
{
    ChartBlockReader reader;
    for (const QString &line : trimmedLines(block))
        reader.read(line);
    return reader.model();
}

// ---- The record ----

QSizeF ChartAttachmentModel::defaultSize()
{
    return QSizeF(400, 300);
}

ChartAttachmentModel ChartAttachmentModel::sample()
{
    const QList<ChartDataPoint> points{ChartDataPoint{Uuid::random(), QStringLiteral("Jan"), 100},
                                       ChartDataPoint{Uuid::random(), QStringLiteral("Feb"), 150},
                                       ChartDataPoint{Uuid::random(), QStringLiteral("Mar"), 200}};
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
    if (title)
        object.insert(QStringLiteral("title"), *title);
    return object;
}

std::optional<ChartAttachmentModel> ChartAttachmentModel::fromJson(const QJsonObject &object, QString *error)
{
    const std::optional<QUuid> id = Uuid::parse(object.value(QLatin1String("id")).toString());
    const QJsonValue title = object.value(QLatin1String("title"));
    const bool titleAbsent = title.isUndefined() || title.isNull();
    const std::optional<ChartType> chartType =
        chartTypeFromRawValue(object.value(QLatin1String("chartType")).toString());
    const QJsonValue dataSource = object.value(QLatin1String("dataSource"));
    const QJsonValue style = object.value(QLatin1String("style"));
    const std::optional<ChartDataSource> decodedSource =
        dataSource.isObject() ? ChartDataSource::fromJson(dataSource.toObject(), error) : std::nullopt;
    const std::optional<ChartStyle> decodedStyle =
        style.isObject() ? ChartStyle::fromJson(style.toObject()) : std::nullopt;
    if (!id || !(titleAbsent || title.isString()) || !chartType || !decodedSource || !decodedStyle)
        return std::nullopt;
    return ChartAttachmentModel{*id, titleAbsent ? std::nullopt : std::optional<QString>(title.toString()),
                                *chartType, *decodedSource, *decodedStyle};
}
