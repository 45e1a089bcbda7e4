/*
 * Draws a capsule whose colours follow one number, the value of m_look, from 0 for unselected to 1
 * for selected. setSelected() gives that number its goal, each change of it repaints, and
 * paintEvent() blends fill, border and foreground from it. Only the title's weight follows
 * m_selected directly and so switches at once.
 */
#include "app/settings/CapsuleButton.h"

#include "Components/KorvexTokens.h"
#include "Components/KorvexTransition.h"
#include "app/settings/SettingsIcons.h"
#include "app/settings/SettingsMotion.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int capsuleIconGap = 6;

// sizeHint() and paintEvent() both take the icon's side from here, so the room reserved fits what
// is drawn.
int capsuleIconSize(const QFont &font)
{
    return QFontMetrics(font).height();
}

QColor blend(const QColor &from, const QColor &to, qreal amount)
{
    // A straight line per channel, alpha included: from 0.2 to 1 at amount 0.5 gives 0.6.
    const auto mix = [amount](float a, float b) { return a + (b - a) * float(amount); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}
} // namespace

CapsuleButton::CapsuleButton(const QString &title, const QString &iconName, const QFont &font, QMargins padding,
                             QWidget *parent)
    : QAbstractButton(parent)
    , m_iconName(iconName)
    , m_font(font)
    , m_padding(padding)
    , m_look(new KorvexTransition(SettingsMotion::changeSpring(), 0, this))
{
    connect(m_look, &KorvexTransition::valueChanged, this, qOverload<>(&QWidget::update));
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleButton::setSelected(bool selected)
{
    // Setting the same state again leaves a running move alone.
    if (m_selected == selected)
        return;
    m_selected = selected;
    // A button not yet on screen has nothing to move from.
    if (m_reducesMotion || !isVisible())
        m_look->jumpTo(selected ? 1 : 0);
    else
        m_look->setTarget(selected ? 1 : 0);
    updateGeometry();
    update();
}

void CapsuleButton::setReducesMotion(bool reduce)
{
    m_reducesMotion = reduce;
    // Ends a move already under way, which would otherwise run on to its goal.
    if (reduce)
        m_look->jumpTo(m_selected ? 1 : 0);
}

qreal CapsuleButton::selectedLook() const
{
    return m_look->value();
}

bool CapsuleButton::isMoving() const
{
    return m_look->isRunning();
}

bool CapsuleButton::hasIcon() const
{
    return SettingsIcons::has(m_iconName);
}

QFont CapsuleButton::titleFont() const
{
    QFont font = m_font;
    font.setWeight(m_selected ? QFont::DemiBold : font.weight());
    return font;
}

QSize CapsuleButton::sizeHint() const
{
    // The semibold width, so that selecting a chip does not move its neighbours.
    QFont bold = m_font;
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(bold);
    int width = metrics.horizontalAdvance(text());
    if (hasIcon())
        width += capsuleIconSize(m_font) + capsuleIconGap;
    return QSize(width + m_padding.left() + m_padding.right(),
                 metrics.height() + m_padding.top() + m_padding.bottom());
}

void CapsuleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = korvexIsDark(palette());
    // The half-pixel inset keeps the border, 1 wide and centred on the path, inside the widget:
    // 100 × 40 becomes 99 × 39, with a radius of 19.5.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = bounds.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    const QColor contrast = dark ? Qt::white : Qt::black;
    // The spring can pass 1; beyond that the blend would leave the range QColor accepts and the
    // border's alpha would turn negative.
    const qreal look = qBound(0.0, m_look->value(), 1.0);
    painter.fillPath(capsule, blend(korvexTint(dark, 0.06, 0.03), contrast, look));
    QColor border = korvexTint(dark, 0.20, 0.10);
    // The border fades as the fill grows: at 0.25 it keeps three quarters of its alpha, at 1 it is
    // gone.
    border.setAlphaF(border.alphaF() * float(1 - look));
    painter.setPen(QPen(border, 1));
    painter.drawPath(capsule);
    const QColor foreground =
        blend(palette().color(QPalette::WindowText), dark ? Qt::black : Qt::white, look);
    QRect content = rect().marginsRemoved(m_padding);
    if (hasIcon()) {
        const int size = capsuleIconSize(m_font);
        painter.drawPixmap(QRect(content.left(), content.center().y() - size / 2, size, size),
                           SettingsIcons::pixmap(m_iconName, size, foreground, devicePixelRatioF()));
        // The title starts after the icon and the gap, the same two widths that sizeHint() adds.
        content.setLeft(content.left() + size + capsuleIconGap);
    }
    painter.setPen(foreground);
    painter.setFont(titleFont());
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, text());
}
