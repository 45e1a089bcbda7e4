/*
 * Supplies the wording, colours, labels and capsule drawing that give the sheet's parts one look.
 * Colours are derived from the palette passed in, so they follow the light or dark appearance.
 * Capsules work in two steps that must agree: capsuleSize measures the text with padding and an
 * optional chevron, and paintCapsule later lays out the same parts inside the rectangle it gets.
 * CapsuleBadge joins the two for a capsule without a chevron.
 */
#include "app/window/ShareSheetStyle.h"

#include "CommandUI/SymbolIcons.h"
#include "Components/KorvexTokens.h"

#include <QHash>
#include <QLabel>
#include <QPainter>

namespace {
constexpr int capsuleHorizontalPadding = 10;
constexpr int capsuleVerticalPadding = 5;
/// The room between a badge's text and its chevron.
constexpr int chevronSpacing = 4;
constexpr qreal tertiaryOpacity = 0.6;

QFont chevronFont()
{
    return korvexFont(KorvexTextStyle::caption2);
}
} // namespace

namespace ShareSheetStyle {
const PermissionWords &wordsFor(DocumentPermission permission)
{
    // The permission's integer value is the index, and the permission field is not compared. The
    // rows must therefore stay in the enum's order, and a new level needs its own row. The array
    // is static, so returned references stay valid.
    static const PermissionWords words[] = {
        {DocumentPermission::read, QStringLiteral("View"), QStringLiteral("Can view"), QStringLiteral("eye")},
        {DocumentPermission::write, QStringLiteral("Edit"), QStringLiteral("Can edit"), QStringLiteral("pencil")},
        {DocumentPermission::manage, QStringLiteral("Manage"), QStringLiteral("Can manage"),
         QStringLiteral("person.badge.key")}};
    return words[int(permission)];
}

QColor secondary(const QPalette &palette)
{
    return palette.color(QPalette::PlaceholderText);
}

QColor tertiary(const QPalette &palette)
{
    QColor color = secondary(palette);
    // Scales the alpha instead of replacing it, so a translucent secondary colour stays in
    // proportion: 0.5 becomes 0.3.
    color.setAlphaF(color.alphaF() * tertiaryOpacity);
    return color;
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // An invalid colour, such as the sheet's title passes, leaves the label with its inherited
    // text colour.
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

int symbolSide(const QFont &font)
{
    return QFontMetrics(font).capHeight() + 2;
}

QPixmap symbol(const QString &name, const QFont &font, const QColor &color, qreal devicePixelRatio)
{
    return SymbolIcons::pixmap(name, symbolSide(font), color, devicePixelRatio);
}

QList<QColor> avatarPalette(bool dark)
{
    // Both lists have the same hues in the same order, so an address keeps its hue when the
    // appearance changes.
    if (dark)
        return {{255, 69, 58},  {255, 159, 10}, {255, 214, 10}, {48, 209, 88},  {99, 230, 226}, {64, 200, 224},
                {100, 210, 255}, {10, 132, 255}, {94, 92, 230},  {191, 90, 242}, {255, 55, 95}};
    return {{255, 59, 48}, {255, 149, 0}, {255, 204, 0}, {52, 199, 89},  {0, 199, 190}, {48, 176, 199},
            {50, 173, 230}, {0, 122, 255}, {88, 86, 214}, {175, 82, 222}, {255, 45, 85}};
}

// The list must not be empty, as its size is the divisor. With eleven colours a hash of 25 leaves
// 3, the fourth colour.
QColor avatarColor(const QString &email, const QList<QColor> &colors)
{
    // qHash is unsigned, so its remainder never comes out negative.
    return colors.at(int(qHash(email) % size_t(colors.size())));
}

QSize capsuleSize(const QString &text, const QFont &font, bool chevron)
{
    const QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(text);
    int height = metrics.height();
    if (chevron) {
        // Text 40 wide with a symbol side of 9 gives 40 + 4 + 9 = 53, and 73 with the padding.
        width += chevronSpacing + symbolSide(chevronFont());
        height = std::max(height, QFontMetrics(chevronFont()).height());
    }
    return {width + 2 * capsuleHorizontalPadding, height + 2 * capsuleVerticalPadding};
}

void paintCapsule(QPainter &painter, const QRect &rect, const QWidget &widget, const QString &text, bool chevron)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(rect);
    const qreal radius = capsule.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(korvexTint(korvexIsDark(widget.palette()), 0.10, 0.05));
    painter.drawRoundedRect(capsule, radius, radius);

    const QColor color = secondary(widget.palette());
    const QRect inside = rect.adjusted(capsuleHorizontalPadding, capsuleVerticalPadding, -capsuleHorizontalPadding,
                                       -capsuleVerticalPadding);
    painter.setPen(color);
    // The size must have been measured with this same font, or the text will not fit the capsule.
    painter.setFont(widget.font());
    painter.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter, text);
    if (chevron) {
        const int side = symbolSide(chevronFont());
        // QRect::right() is one less than the true edge, hence the 1. In a capsule 73 wide,
        // right() is 62 and the chevron starts at 62 + 1 - 9 = 54, which is 10 + 40 + 4.
        const QPoint at(inside.right() + 1 - side, inside.center().y() - side / 2);
        painter.drawPixmap(at, SymbolIcons::pixmap(QStringLiteral("chevron.down"), side, color,
                                                   widget.devicePixelRatioF()));
    }
}

CapsuleBadge::CapsuleBadge(const QString &text, const QFont &font, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    // Fixed in both directions, so a layout neither stretches nor squeezes the capsule.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CapsuleBadge::sizeHint() const
{
    return capsuleSize(text(), font(), false);
}

// Replaces QLabel's own painting; the label only stores the text and font.
void CapsuleBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintCapsule(painter, rect(), *this, text(), false);
}
} // namespace ShareSheetStyle
