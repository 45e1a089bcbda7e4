#include "InteractiveCharts/ChartContainerView.h"

#include "InteractiveCharts/CartesianChart.h"
#include "InteractiveCharts/ChartMarks.h"
#include "InteractiveCharts/ChartSymbols.h"
#include "InteractiveCharts/PieChartView.h"

#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLegend>
#include <QVBoxLayout>

namespace {
/// The side of the empty state's symbol, in points: the size of a large title.
constexpr int emptyStateSymbolSide = 34;

QColor secondaryColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

/// The chart's axis labels, legend and lines in the palette's text colour, softened, so that they read on a dark
/// card as well as on a light one (the chart's own theme draws them for a light background only).
void inkWithPalette(QChart *chart, const QPalette &palette)
{
    const auto softened = [&](qreal alpha) {
        QColor color = palette.color(QPalette::Text);
        color.setAlphaF(alpha);
        return color;
    };
    for (QAbstractAxis *axis : chart->axes()) {
        axis->setLabelsColor(softened(0.7));
        axis->setGridLineColor(softened(0.12));
        axis->setLinePenColor(softened(0.3));
    }
    chart->legend()->setLabelColor(softened(0.7));
}

QLabel *headline(const QString &text)
{
    auto *label = new QLabel(text);
    // The title is shown as it is written, never read as markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}
} // namespace

ChartContainerView::ChartContainerView(const ChartAttachmentModel &model, const QList<ChartSeries> &data,
                                       QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_data(data)
    , m_content(contentFor(model, data))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    if (m_model.title && !m_model.title->isEmpty()) {
        m_title = headline(*m_model.title);
        layout->addWidget(m_title);
    }
    switch (m_content) {
    case Content::emptyState:
        layout->addWidget(makeEmptyState(), 1);
        break;
    case Content::pieChart:
        m_pie = new PieChartView(m_data.first(), m_model.style);
        layout->addWidget(m_pie, 1);
        break;
    case Content::cartesianChart: {
        m_chart = CartesianChart::make(m_model, m_data);
        // The chart lies on the card's own background.
        m_chart->setBackgroundBrush(palette().color(QPalette::Base));
        m_chart->setBackgroundPen(Qt::NoPen);
        m_chart->setBackgroundRoundness(0);
        m_chart->setBackgroundVisible(true);
        inkWithPalette(m_chart, palette());
        auto *view = new QChartView(m_chart);
        view->setRenderHint(QPainter::Antialiasing);
        view->setFrameShape(QFrame::NoFrame);
        view->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(view, 1);
        break;
    }
    }
}

ChartContainerView::Content ChartContainerView::contentFor(const ChartAttachmentModel &model,
                                                           const QList<ChartSeries> &data)
{
    if (!ChartMarks::hasDataPoints(data))
        return Content::emptyState;
    return model.chartType == ChartType::pie ? Content::pieChart : Content::cartesianChart;
}

QWidget *ChartContainerView::makeEmptyState()
{
    auto *placeholder = new QWidget;
    placeholder->setObjectName(QStringLiteral("emptyState"));
    auto *symbol = new QLabel;
    symbol->setPixmap(
        ChartSymbols::pixmap(emptyStateSymbol, emptyStateSymbolSide, secondaryColor(this), devicePixelRatioF()));
    auto *text = new QLabel(emptyStateText);
    QFont caption = text->font();
    caption.setPointSizeF(caption.pointSizeF() - 1);
    text->setFont(caption);
    QPalette secondary = text->palette();
    secondary.setColor(QPalette::WindowText, secondaryColor(this));
    text->setPalette(secondary);

    auto *column = new QVBoxLayout(placeholder);
    column->addStretch();
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch();
    return placeholder;
}
