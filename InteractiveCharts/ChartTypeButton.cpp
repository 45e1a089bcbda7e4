/*
 * Paints a checkless tile button for one chart type and keeps the flag that says whether it is the
 * current one. The flag changes only through setCurrent, which schedules a repaint and reports the
 * change; a click alone does not alter it here. paintEvent derives its colours from the palette
 * and that flag each time.
 */
#include "InteractiveCharts/ChartTypeButton.h"

#include "InteractiveCharts/ChartSymbols.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr qreal selectedFillOpacity = 0.2;
constexpr qreal idleOutlineOpacity = 0.3;
/// The name's font is this many points below the standard one: the smallest caption size.
constexpr qreal nameFontReduction = 2.5;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}
} // namespace

ChartTypeButton::ChartTypeButton(ChartType type, QWidget *parent) : QAbstractButton(parent), m_type(type)
{
    setText(shortName(type));
    setFixedSize(tileSize);
    setCursor(Qt::PointingHandCursor);
}

void ChartTypeButton::setCurrent(bool current)
{
    // Setting the same value again causes neither a repaint nor a signal, so two-way connections
    // do not loop.
    if (m_current == current)
        return;
    m_current = current;
    update();
    Q_EMIT currentChanged(current);
}

void ChartTypeButton::paintEvent(QPaintEvent *)
{
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor foreground = m_current ? accent : palette().color(QPalette::Text);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(
        QPen(m_current ? accent : withAlpha(palette().color(QPalette::PlaceholderText), idleOutlineOpacity), 1));
    painter.setBrush(m_current ? withAlpha(accent, selectedFillOpacity) : QColor(Qt::transparent));
    painter.drawRoundedRect(tile, cornerRadius, cornerRadius);

    QFont nameFont = font();
    // The floor of 6 also covers a font set in pixels, whose point size Qt reports as -1.
    nameFont.setPointSizeF(std::max(6.0, nameFont.pointSizeF() - nameFontReduction));
    const QFontMetricsF metrics(nameFont);
    // Symbol, gap and name are centred as one block: with a name 12 high the block is 32, so in a
    // tile 44 high it starts at 6.
    const qreal stackHeight = symbolSide + symbolToName + metrics.height();
    const qreal top = (height() - stackHeight) / 2;
    ChartSymbols::paint(painter, iconName(m_type), QRectF((width() - symbolSide) / 2.0, top, symbolSide, symbolSide),
                        foreground);
    painter.setFont(nameFont);
    painter.setPen(foreground);
    painter.drawText(QRectF(0, top + symbolSide + symbolToName, width(), metrics.height()), Qt::AlignCenter, text());
}
