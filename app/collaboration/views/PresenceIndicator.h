#pragma once

#include "app/backend/CollaborationValues.h"

#include <QColor>
#include <QWidget>

class TypingPulse;

/// One present person's badge: their initials in white on a circle of their colour, a white outline, a pulsing
/// ring while they type, and their name as the tooltip. The widget leaves room around the badge for the ring.
class PresenceIndicator : public QWidget
{
    Q_OBJECT

public:
    /// The badge's diameter, in points.
    static constexpr qreal badgeSize = 24;
    /// The room on each side of the badge, which the grown pulse ring needs.
    static constexpr int margin = 6;

    explicit PresenceIndicator(CollaboratorPresence presence, QWidget *parent = nullptr);

    const CollaboratorPresence &presence() const { return m_presence; }
    /// The pulse, shown while the person types; null otherwise.
    TypingPulse *pulse() const { return m_pulse; }
    /// The tooltip's text as shown: the display name, and " (typing...)" while the person types.
    QString toolTipText() const;

    /// The colour a hexadecimal colour text names: three digits one per channel (each repeated), six as
    /// RRGGBB, eight as AARRGGBB; anything else, or a text whose start is no hexadecimal digit, opaque black.
    /// Characters that are neither letters nor digits are first removed from both ends ("#4A90E2").
    static QColor colorFromHex(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool isTyping() const { return m_presence.isTyping.value_or(false); }

    CollaboratorPresence m_presence;
    TypingPulse *m_pulse = nullptr;
};
