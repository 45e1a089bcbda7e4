/*
 * Turns a style, a palette, the enabled flag and the progress of a press into one
 * CommandButtonLook, and draws a button from it. The look is joined from three tables by style:
 * shape, colours and font. CommandButton stores no look; sizeHint and paintEvent work it out anew,
 * so a changed palette or enabled flag counts at the next paint. The one animated value is
 * m_press, which asks for a repaint as it changes.
 */
#include "CommandUI/CommandButtonStyle.h"

#include "CommandUI/CommandDesign.h"
#include "Components/KorvexTokens.h"
#include "Components/KorvexTransition.h"

#include <QPainter>
#include <QPalette>

namespace {
// Filled by position in row, so reordering the fields changes the meaning of every line there.
struct StyleRow
{
    qreal pressedOpacity;
    qreal disabledOpacity;
    bool scales;
    bool capsule;
    int minimumWidth;
};

StyleRow row(CommandButtonStyle style)
{
    switch (style) {
    case CommandButtonStyle::primary:
    case CommandButtonStyle::success:
        return {0.8, 0.5, true, true, 120};
    case CommandButtonStyle::secondary:
        return {0.7, 0.5, true, true, 100};
    case CommandButtonStyle::text:
        break;
    }
    return {0.6, 0.4, false, false, 0};
}

// Empty braces leave a colour invalid, which is how the text style tells paintEvent to draw no
// capsule.
KorvexButtonLook colours(CommandButtonStyle style, const QPalette &palette)
{
    const bool dark = korvexIsDark(palette);
    switch (style) {
    case CommandButtonStyle::primary:
        return {.label = dark ? QColor(Qt::black) : QColor(Qt::white),
                .fill = dark ? QColor(Qt::white) : QColor(Qt::black),
                .border = {}};
    case CommandButtonStyle::secondary:
        return {.label = CommandDesign::commandLabel(palette),
                .fill = korvexTint(dark, 0.08, 0.04),
                .border = korvexTint(dark, 0.2, 0.12)};
    case CommandButtonStyle::success:
        return {.label = QColor(Qt::white), .fill = QColor(52, 199, 89), .border = {}};
    case CommandButtonStyle::text:
        break;
    }
    return {.label = CommandDesign::commandSecondaryLabel(palette), .fill = {}, .border = {}};
}

QFont labelFont(CommandButtonStyle style)
{
    switch (style) {
    case CommandButtonStyle::primary:
    case CommandButtonStyle::success:
        return korvexFont(KorvexTextStyle::headline, QFont::DemiBold);
    case CommandButtonStyle::secondary:
        return korvexFont(KorvexTextStyle::headline, QFont::Medium);
    case CommandButtonStyle::text:
        break;
    }
    return korvexFont(KorvexTextStyle::subheadline);
}
} // namespace

CommandButtonLook commandButtonLook(CommandButtonStyle style, const QPalette &palette, bool enabled, qreal pressed)
{
    const StyleRow shape = row(style);
    CommandButtonLook result{colours(style, palette), labelFont(style),
                             shape.capsule ? QMargins(24, 12, 24, 12) : QMargins(), shape.minimumWidth,
                             shape.scales ? CommandDesign::commandSpring() : KorvexAnimation::easeOut(0.15)};
    // Fades in proportion to the press: primary has 1 - 0.2 * 0.5 = 0.9 halfway and 0.8 fully
    // down. Disabled, it stays at 0.5.
    result.look.opacity = enabled ? 1 - (1 - shape.pressedOpacity) * pressed : shape.disabledOpacity;
    // Shrinks to 0.98 at most; the text style and disabled buttons keep their size.
    result.look.scale = shape.scales && enabled ? 1 - 0.02 * pressed : 1;
    return result;
}

// The animation and the font depend on the style alone, so reading them once is enough, and the
// enabled flag and press passed for it do not matter.
CommandButton::CommandButton(const QString &text, CommandButtonStyle style, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(style)
    , m_press(new KorvexTransition(commandButtonLook(style, palette(), true, 0).pressAnimation, 0, this))
{
    setText(text);
    setFont(commandButtonLook(style, palette(), true, 0).font);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::pressed, m_press, [this] { m_press->setTarget(1); });
    connect(this, &QAbstractButton::released, m_press, [this] { m_press->setTarget(0); });
    connect(m_press, &KorvexTransition::valueChanged, this, qOverload<>(&QWidget::update));
}

CommandButtonLook CommandButton::look() const
{
    return commandButtonLook(m_style, palette(), isEnabled(), m_press->value());
}

// A primary label 50 wide needs 50 + 48 = 98 and is raised to 120; one 100 wide gives 148. The
// text style has neither padding nor a least width.
QSize CommandButton::sizeHint() const
{
    const CommandButtonLook current = look();
    const QFontMetrics metrics(current.font);
    const int width = metrics.horizontalAdvance(text()) + current.padding.left() + current.padding.right();
    return {std::max(width, current.minimumWidth), metrics.height() + current.padding.top() + current.padding.bottom()};
}

void CommandButton::paintEvent(QPaintEvent *)
{
    const CommandButtonLook current = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(current.look.opacity);
    const QPointF centre = QRectF(rect()).center();
    // Moves the origin to the centre for the scaling and back again; without this the button would
    // shrink towards its top left corner. Only the drawing shrinks, not the widget's geometry.
    painter.translate(centre);
    painter.scale(current.look.scale, current.look.scale);
    painter.translate(-centre);
    if (current.look.fill.isValid())
        paintKorvexCapsule(painter, QRectF(rect()), current.look);
    painter.setFont(current.font);
    painter.setPen(current.look.label);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
