#include "app/window/PermissionChip.h"

#include "app/window/ShareSheetStyle.h"

#include "Components/KorvexChipLook.h"
#include "Components/KorvexTokens.h"

#include <QPainter>

namespace {
constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 8;
/// The room between the symbol and the label.
constexpr int spacing = 4;
} // namespace

PermissionChip::PermissionChip(DocumentPermission permission, QWidget *parent)
    : QAbstractButton(parent)
    , m_permission(permission)
{
    setText(ShareSheetStyle::wordsFor(permission).shortLabel);
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PermissionChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    updateGeometry();
    update();
}

QFont PermissionChip::labelFont() const
{
    return korvexFont(KorvexTextStyle::subheadline, m_selected ? QFont::DemiBold : QFont::Normal);
}

QFont PermissionChip::symbolFont() const
{
    return korvexFont(KorvexTextStyle::footnote);
}

QSize PermissionChip::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    return {ShareSheetStyle::symbolSide(symbolFont()) + spacing + metrics.horizontalAdvance(text()) + 2 * horizontalPadding,
            metrics.height() + 2 * verticalPadding};
}

void PermissionChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor foreground = korvexPaintChip(painter, QRectF(rect()), m_selected, palette());
    const QPixmap symbol = ShareSheetStyle::symbol(ShareSheetStyle::wordsFor(m_permission).symbol, symbolFont(),
                                                   foreground, devicePixelRatioF());
    const int side = ShareSheetStyle::symbolSide(symbolFont());
    const QRect inside = rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    painter.drawPixmap(QPoint(inside.left(), inside.center().y() + 1 - side / 2), symbol);
    painter.setPen(foreground);
    painter.setFont(labelFont());
    painter.drawText(inside.adjusted(side + spacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}
