/*
 * Paints a button in one of four looks, which is fixed at construction and decides the font, the
 * colours and whether there is a capsule. Colours are worked out from the palette each time they
 * are asked for, so they follow a change of appearance. sizeHint() and paintEvent() both use the
 * font set in the constructor, which keeps the measured and the drawn title alike.
 */
#include "app/settings/CardActionButton.h"

#include "Components/KorvexTokens.h"

#include <QPainter>
#include <QPainterPath>

namespace {
// Added around the title for looks with a capsule: a title of 60 × 17 makes a button of 84 × 29.
const QMargins capsulePadding(12, 6, 12, 6);
const QColor red(215, 0, 21);

QFont titleFont(CardActionButton::Look look)
{
    switch (look) {
    case CardActionButton::Look::outline:
        return korvexFont(KorvexTextStyle::subheadline, QFont::Medium);
    case CardActionButton::Look::filled:
        return korvexFont(KorvexTextStyle::subheadline, QFont::DemiBold);
    case CardActionButton::Look::quiet:
        return korvexFont(KorvexTextStyle::caption2);
    case CardActionButton::Look::destructive:
        // Uses the plain font after the switch. Without a default case, a compiler can warn when a
        // new look is not handled here.
        break;
    }
    return korvexFont(KorvexTextStyle::subheadline);
}

QPainterPath capsule(const QRectF &rect)
{
    QPainterPath path;
    const qreal radius = rect.height() / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}
} // namespace

CardActionButton::CardActionButton(const QString &title, Look look, QWidget *parent)
    : QAbstractButton(parent), m_look(look)
{
    setText(title);
    setAccessibleName(title);
    setFont(titleFont(look));
    setCursor(Qt::PointingHandCursor);
}

QColor CardActionButton::titleColor() const
{
    const QColor text = palette().color(QPalette::WindowText);
    switch (m_look) {
    case Look::filled:
        return korvexIsDark(palette()) ? QColor(Qt::black) : QColor(Qt::white);
    case Look::quiet: {
        QColor secondary = text;
        secondary.setAlphaF(0.6f);
        return secondary;
    }
    case Look::destructive:
        return red;
    case Look::outline:
        break;
    }
    return text;
}

QColor CardActionButton::fillColor() const
{
    if (m_look != Look::filled)
        return {};
    return korvexIsDark(palette()) ? QColor(Qt::white) : QColor(Qt::black);
}

QSize CardActionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QSize title(metrics.horizontalAdvance(text()), metrics.height());
    return hasCapsule() ? title.grownBy(capsulePadding) : title;
}

void CardActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRectF area = QRectF(rect());
    if (m_look == Look::filled) {
        painter.fillPath(capsule(area), fillColor());
    } else if (m_look == Look::outline) {
        QColor stroke = palette().color(QPalette::WindowText);
        stroke.setAlphaF(0.3f);
        QPen pen(stroke, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        // Inset by half the pen's width so that the stroke is not clipped at the edges; the filled
        // capsule has no stroke and takes the whole area.
        painter.strokePath(capsule(area.adjusted(0.5, 0.5, -0.5, -0.5)), pen);
    }
    // Multiplied, so that a dimming already set is kept. The capsule is drawn by now, so this
    // fades the title alone.
    if (isDown())
        painter.setOpacity(painter.opacity() * 0.7);
    painter.setPen(titleColor());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}
