#pragma once

#include "Models/ChartAttachmentModel.h"

#include <QList>
#include <QWidget>

class QChart;
class QLabel;
class PieChartView;

/// The drawing of one chart block: a title line when the chart has a non-empty title, then the chart for its type
/// over the series it is given, or a placeholder saying there is no data when no series has a point. It is built
/// once from a model and resolved series and never changes; a new model or new series need a new view. It reads
/// the title, the chart type and the style of the model, never its data source, and takes no input.
class ChartContainerView : public QWidget
{
    Q_OBJECT

public:
    /// What stands under the title line.
    enum class Content { emptyState, cartesianChart, pieChart };

    /// Room between the view's edges and what it shows, in points.
    static constexpr int padding = 12;
    /// Room between the title line and the chart, in points.
    static constexpr int spacing = 8;
    static inline const QString emptyStateText = QStringLiteral("No data available");
    static inline const QString emptyStateSymbol = QStringLiteral("chart.bar.xaxis");

    ChartContainerView(const ChartAttachmentModel &model, const QList<ChartSeries> &data, QWidget *parent = nullptr);

    /// The content the model's type and the series call for: the empty state unless some series has a point; else
    /// a pie for a pie block (drawn from the first series, which may have no point) or the chart with axes.
    static Content contentFor(const ChartAttachmentModel &model, const QList<ChartSeries> &data);

    const ChartAttachmentModel &model() const { return m_model; }
    const QList<ChartSeries> &data() const { return m_data; }
    Content content() const { return m_content; }
    /// The title line; null when the chart has no title or an empty one.
    QLabel *titleLabel() const { return m_title; }
    /// The chart of a bar, line, scatter or area block; null for the other contents.
    QChart *chart() const { return m_chart; }
    /// The pie of a pie block; null for the other contents.
    PieChartView *pieChart() const { return m_pie; }

private:
    QWidget *makeEmptyState();

    ChartAttachmentModel m_model;
    QList<ChartSeries> m_data;
    Content m_content;
    QLabel *m_title = nullptr;
    QChart *m_chart = nullptr;
    PieChartView *m_pie = nullptr;
};
