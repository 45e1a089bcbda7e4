#include "app/settings/CapsuleButton.h"

#include "Components/KorvexTokens.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int capsuleIconGap = 6;

int capsuleIconSize(const QFont &font)
{
    return QFontMetrics(font).height();
}
} // namespace

CapsuleButton::CapsuleButton(const QString &title, const QString &iconName, const QFont &font, QMargins padding,
                             QWidget *parent)
    : QAbstractButton(parent), m_iconName(iconName), m_font(font), m_padding(padding)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    updateGeometry();
    update();
}

bool CapsuleButton::hasIcon() const
{
    // A theme without the icon leaves no gap for it.
    return !m_iconName.isEmpty() && !QIcon::fromTheme(m_iconName).isNull();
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
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = bounds.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    const QColor contrast = dark ? Qt::white : Qt::black;
    if (m_selected) {
        painter.fillPath(capsule, contrast);
    } else {
        painter.fillPath(capsule, korvexTint(dark, 0.06, 0.03));
        painter.setPen(QPen(korvexTint(dark, 0.20, 0.10), 1));
        painter.drawPath(capsule);
    }
    const QColor foreground = m_selected ? (dark ? Qt::black : Qt::white) : palette().color(QPalette::WindowText);
    QRect content = rect().marginsRemoved(m_padding);
    if (hasIcon()) {
        const int size = capsuleIconSize(m_font);
        const QIcon icon = QIcon::fromTheme(m_iconName);
        icon.paint(&painter, QRect(content.left(), content.center().y() - size / 2, size, size));
        content.setLeft(content.left() + size + capsuleIconGap);
    }
    painter.setPen(foreground);
    painter.setFont(titleFont());
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, text());
}
