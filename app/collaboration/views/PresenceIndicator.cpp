/*
 * Paints one person's round badge and turns their colour text into a colour. The constructor fixes
 * the widget's size, font and tooltip from the presence it is given, and adds a TypingPulse child
 * only if the person is typing at that moment. Nothing here changes the presence later, so a new
 * state takes a new widget. On each paint the colour text is trimmed, read as a hexadecimal number
 * and split into channels according to its length.
 */
#include "app/collaboration/views/PresenceIndicator.h"

#include "Components/KorvexTokens.h"
#include "app/collaboration/views/PlainToolTip.h"
#include "app/collaboration/views/TypingPulse.h"
#include "platform/Graphemes.h"

#include <QPainter>

namespace {
const qreal outlineWidth = 2;

/// The text without the characters that are neither letters nor digits at either end.
QStringView trimmedToLettersAndDigits(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !text.at(begin).isLetterOrNumber())
        ++begin;
    while (end > begin && !text.at(end - 1).isLetterOrNumber())
        --end;
    return text.sliced(begin, end - begin);
}

/// The hexadecimal number the text starts with; 0 when it starts with no hexadecimal digit. Only texts of up
/// to eight characters are read as colours, so the value is kept to its low 32 bits.
quint32 leadingHexNumber(QStringView text)
{
    // Reading stops at the first character that is no hexadecimal digit and keeps what came
    // before, so "12G" gives 0x12. Digits of other scripts also stop it, since isDigit alone would
    // accept them.
    quint32 value = 0;
    for (const QChar c : text) {
        const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
                          : (c >= u'a' && c <= u'f')       ? c.unicode() - 'a' + 10
                          : (c >= u'A' && c <= u'F')       ? c.unicode() - 'A' + 10
                                                           : -1;
        if (digit < 0)
            break;
        value = value << 4 | quint32(digit);
    }
    return value;
}
} // namespace

PresenceIndicator::PresenceIndicator(CollaboratorPresence presence, QWidget *parent)
    : QWidget(parent)
    , m_presence(std::move(presence))
{
    // 24 + 2 * 6 = 36, which is also the side of the pulse (24 * 1.4 + 2 = 35.6, rounded up). A
    // child is clipped to its parent, so a larger pulse would need a larger margin.
    const int side = int(badgeSize) + 2 * margin;
    setFixedSize(side, side);
    setFont(korvexFont(KorvexTextStyle::caption2, QFont::Medium));
    // The display name goes through plainToolTip so that markup in it is shown as text.
    setToolTip(plainToolTip(toolTipText()));
    if (isTyping()) {
        m_pulse = new TypingPulse(badgeSize, this);
        m_pulse->move((side - m_pulse->width()) / 2, (side - m_pulse->height()) / 2);
    }
}

QString PresenceIndicator::toolTipText() const
{
    return isTyping() ? m_presence.displayName + QStringLiteral(" (typing...)") : m_presence.displayName;
}

QColor PresenceIndicator::colorFromHex(const QString &text)
{
    const QStringView trimmed = trimmedToLettersAndDigits(text);
    const quint32 n = leadingHexNumber(trimmed);
    // The length is counted on the trimmed text, not on the digits read, so it picks the layout
    // even when reading stopped early. "#4A90E2" has six characters and gives 74, 144, 226.
    switch (Graphemes::count(trimmed)) {
    case 3:
        // Times 17 repeats a hexadecimal digit: 0x4 becomes 0x44 (68) and 0xF becomes 0xFF.
        return QColor::fromRgb(int(n >> 8 & 0xF) * 17, int(n >> 4 & 0xF) * 17, int(n & 0xF) * 17);
    case 6:
        return QColor::fromRgb(int(n >> 16 & 0xFF), int(n >> 8 & 0xFF), int(n & 0xFF));
    case 8:
        return QColor::fromRgb(int(n >> 16 & 0xFF), int(n >> 8 & 0xFF), int(n & 0xFF), int(n >> 24 & 0xFF));
    default:
        return QColor::fromRgb(0, 0, 0);
    }
}

void PresenceIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(margin, margin, badgeSize, badgeSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromHex(m_presence.color));
    painter.drawEllipse(badge);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, m_presence.initials());
    painter.setPen(QPen(Qt::white, outlineWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving the circle in by half the pen's width keeps the
    // outline within the badge.
    const qreal inset = outlineWidth / 2;
    painter.drawEllipse(badge.adjusted(inset, inset, -inset, -inset));
}
