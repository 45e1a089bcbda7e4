#pragma once

#include "app/backend/CollaborationValues.h"

#include <QList>
#include <QWidget>

class PresenceIndicator;

/// A row of overlapping badges of the people present in a shared document: the first five in list order, each
/// lying over the one before it by 8 points, then a grey "+N" badge for the people beyond the fifth.
class PresenceIndicatorsBar : public QWidget
{
    Q_OBJECT

public:
    /// At most this many people get a badge of their own.
    static constexpr int shownBadges = 5;
    /// How far each badge lies over the one before it, in points.
    static constexpr int overlap = 8;

    explicit PresenceIndicatorsBar(QList<CollaboratorPresence> presenceList, QWidget *parent = nullptr);

    const QList<CollaboratorPresence> &presenceList() const { return m_presenceList; }
    /// Shows another list; an equal list changes nothing.
    void setPresenceList(QList<CollaboratorPresence> presenceList);

    /// The badges of people, in list order.
    QList<PresenceIndicator *> badges() const { return m_badges; }
    /// The overflow badge's text ("+2" for seven people); empty when there is none.
    QString overflowText() const;

private:
    void rebuild();

    QList<CollaboratorPresence> m_presenceList;
    QList<PresenceIndicator *> m_badges;
    QWidget *m_overflow = nullptr;
};
