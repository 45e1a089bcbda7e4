/*
 * Paints a rounded translucent panel in layers: body, sheen, pointer light, outline. The enter,
 * leave and mouse handlers only set the hovered and pressed flags and ask for a repaint; highlight
 * turns those flags into one strength, which painting then reads. A panel that isn't interactive
 * still tracks hovering, but its highlight stays 0.
 */
#include "Components/KorvexGlassPanel.h"

#include "Components/KorvexTokens.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
/// How opaque the window-coloured body of the glass is; what lies behind shows
/// through faintly.
constexpr qreal bodyOpacity = 0.72;
constexpr qreal hoverHighlight = 0.05;
constexpr qreal pressHighlight = 0.1;
} // namespace

KorvexGlassPanel::KorvexGlassPanel(qreal cornerRadius, bool interactive, QWidget *parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
    , m_interactive(interactive)
{
    if (interactive)
        setAttribute(Qt::WA_Hover);
}

qreal KorvexGlassPanel::highlight() const
{
    if (!m_interactive)
        return 0;
    // The press is tested first, so a panel both hovered and pressed gets 0.1, not the sum of the
    // two.
    return m_pressed ? pressHighlight : m_hovered ? hoverHighlight : 0;
}

void KorvexGlassPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is 1 wide and centred on this shape, so the half-point inset keeps it from being
    // cut off at the widget's edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);

    const bool dark = korvexIsDark(palette());
    QColor body = palette().color(QPalette::Window);
    body = dark ? body.lighter(115) : body.lighter(104);
    body.setAlphaF(bodyOpacity);
    painter.fillPath(shape, body);

    // A sheen from the top edge gives the material its depth; the pointer's light
    // lies over the whole of it.
    QLinearGradient sheen(bounds.topLeft(), bounds.bottomLeft());
    QColor lit(Qt::white);
    lit.setAlphaF(dark ? 0.07 : 0.5);
    sheen.setColorAt(0, lit);
    lit.setAlphaF(0);
    sheen.setColorAt(1, lit);
    painter.fillPath(shape, sheen);
    // The same strength is passed for both appearances, so the tint is white when dark and black
    // when light.
    if (const qreal light = highlight(); light > 0)
        painter.fillPath(shape, korvexTint(dark, light, light));

    painter.setPen(QPen(korvexTint(dark, 0.14, 0.08), 1));
    painter.drawPath(shape);
}

void KorvexGlassPanel::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void KorvexGlassPanel::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void KorvexGlassPanel::mousePressEvent(QMouseEvent *event)
{
    if (m_interactive && event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    QWidget::mousePressEvent(event);
}

void KorvexGlassPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is only ever set on an interactive panel, so it is enough to test here.
    if (m_pressed) {
        m_pressed = false;
        update();
    }
    QWidget::mouseReleaseEvent(event);
}
