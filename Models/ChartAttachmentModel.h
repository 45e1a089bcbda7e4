#pragma once

#include "Models/ChartDataSource.h"
#include "Models/ChartStyle.h"
#include "Models/ChartType.h"

#include <QJsonObject>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

/// A chart block: a chart kept in the document text as a "```korvex-chart" block. A plain value; two charts are
/// equal when all five fields are equal.
class ChartAttachmentModel
{
public:
    /// Identity of the block, written into the block text.
    QUuid id;
    /// Heading of the chart; absent means the chart has none.
    std::optional<QString> title;
    /// How the data is drawn.
    ChartType chartType = ChartType::bar;
    /// Where the data comes from.
    ChartDataSource dataSource;
    /// Display options and colours.
    ChartStyle style;

    /// The size every chart block is laid out at in the editor: 400 by 300 points.
    static QSizeF defaultSize();
    /// The chart the editor inserts: a new "Monthly Sales" bar chart with one series "Sales" of three months.
    static ChartAttachmentModel sample();

    /// Whether the data comes from a table block.
    bool isTableBound() const;
    /// The id of the table block the data comes from; none for static data.
    std::optional<QUuid> boundTableId() const;

    /// The whole "```korvex-chart" block text, without surrounding line feeds.
    QString kvmlBlock() const;
    /// Reads one block text, fences included; always gives a chart, made of defaults where lines are missing.
    static ChartAttachmentModel fromKvmlBlock(QStringView block);

    /// {"id", "title"?, "chartType", "dataSource", "style"}; "title" is left out when absent.
    QJsonObject toJson() const;
    /// Needs every key but "title", which may be missing or null; none when decoding fails. A "dataSource" object
    /// with neither case key or both sets error (if given) to ChartDataSource::invalidKeyCountMessage.
    static std::optional<ChartAttachmentModel> fromJson(const QJsonObject &object, QString *error = nullptr);

    bool operator==(const ChartAttachmentModel &other) const = default;
};
