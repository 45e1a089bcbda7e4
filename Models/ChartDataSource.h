#pragma once

#include "Models/ChartSeries.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

/// Where a chart's data comes from: columns of a table block of the same document, or series kept in the
/// chart block itself.
class ChartDataSource
{
public:
    /// The data is read from the table block with the id tableId.
    struct TableReference
    {
        /// Id of the table block.
        QUuid tableId;
        /// Zero-based column that gives the x axis.
        qint64 xColumn = 0;
        /// Zero-based columns drawn on the y axis, in this order; may be empty and may repeat a column.
        QList<qint64> yColumns;

        bool operator==(const TableReference &other) const = default;
    };

    /// The data is stored in the block itself.
    struct StaticData
    {
        /// The series, in drawing order.
        QList<ChartSeries> series;

        bool operator==(const StaticData &other) const = default;
    };

    /// Static data without series.
    ChartDataSource() = default;
    /// A table-bound data source.
    ChartDataSource(TableReference reference);
    /// A data source holding its own series.
    ChartDataSource(StaticData data);

    /// The data of the table block tableId: column xColumn for the x axis, yColumns for the y axis.
    static ChartDataSource tableReference(QUuid tableId, qint64 xColumn, QList<qint64> yColumns);
    /// The data held in the given series.
    static ChartDataSource staticData(QList<ChartSeries> series);

    /// The table reference; null for static data.
    const TableReference *asTableReference() const;
    /// The static data; null for a table reference.
    const StaticData *asStaticData() const;

    /// {"tableReference": {"tableId", "xColumn", "yColumns"}} or {"staticData": {"series"}}.
    QJsonObject toJson() const;
    /// Why an object holding neither case key, or both, is not a data source.
    static inline const QString invalidKeyCountMessage = QStringLiteral("Invalid number of keys found, expected one.");

    /// Needs exactly one of the two case keys (other keys are ignored) holding a complete object; none otherwise.
    /// When the object holds neither case key or both, error (if given) is set to invalidKeyCountMessage.
    static std::optional<ChartDataSource> fromJson(const QJsonObject &object, QString *error = nullptr);

    /// Same case with equal values.
    bool operator==(const ChartDataSource &other) const = default;

private:
    std::variant<StaticData, TableReference> m_value;
};
