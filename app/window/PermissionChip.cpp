/*
 * Draws a permission's symbol into a capsule button that itself knows only the label. The
 * constructor widens the left margin by the symbol's side and a gap, and paintEvent fills that
 * room after the base class has painted.
 */
#include "app/window/PermissionChip.h"

#include "app/window/ShareSheetStyle.h"

#include "Components/KorvexTokens.h"

#include <QPainter>

namespace {
constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 8;
/// The room between the symbol and the label.
constexpr int spacing = 4;

QFont symbolFont()
{
    // The constructor's margin and paintEvent both measure the symbol with this font; they must
    // agree, or the symbol would run into the label.
    return korvexFont(KorvexTextStyle::footnote);
}
} // namespace

// The symbol is drawn here, in the label's colour, in room the padding keeps before the label.
PermissionChip::PermissionChip(DocumentPermission permission, QWidget *parent)
    : CapsuleButton(ShareSheetStyle::wordsFor(permission).shortLabel, {}, korvexFont(KorvexTextStyle::subheadline),
                    QMargins(horizontalPadding + ShareSheetStyle::symbolSide(symbolFont()) + spacing, verticalPadding,
                             horizontalPadding, verticalPadding),
                    parent)
    , m_permission(permission)
{
}

void PermissionChip::paintEvent(QPaintEvent *event)
{
    CapsuleButton::paintEvent(event);
    const bool dark = korvexIsDark(palette());
    // Past the halfway point of the selected look the symbol turns black in a dark palette and
    // white in a light one.
    const QColor foreground = selectedLook() > 0.5 ? (dark ? Qt::black : Qt::white) : palette().color(QPalette::WindowText);
    const int side = ShareSheetStyle::symbolSide(symbolFont());
    QPainter painter(this);
    // With a side of 16 the symbol spans x 12 to 28 and the label's room starts at 12 + 16 + 4 =
    // 32.
    painter.drawPixmap(QPoint(horizontalPadding, height() / 2 + 1 - side / 2),
                       ShareSheetStyle::symbol(ShareSheetStyle::wordsFor(m_permission).symbol, symbolFont(),
                                               foreground, devicePixelRatioF()));
}
