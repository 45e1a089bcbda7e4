#pragma once

#include <QColor>
#include <QWidget>

class QHBoxLayout;
class QLabel;

/// One person of the share sheet's "People with access": an avatar of initials on a faint circle of the
/// person's colour, the name over a detail line, and at the right end a badge or menu the caller sets.
class PersonRow : public QWidget
{
public:
    /// The avatar's diameter.
    static constexpr int avatarSize = 40;

    PersonRow(const QString &initials, const QString &name, const QString &detail, const QColor &avatarColor,
              QWidget *parent = nullptr);

    /// Puts the widget (taken over) at the right end of the row.
    void setRightEnd(QWidget *rightEnd);

    /// The colour the avatar's circle (faintly) and initials are drawn in.
    QColor avatarColor() const { return m_avatarColor; }
    /// The second line, whose colour a pending invitation changes.
    QLabel *detailLabel() const { return m_detail; }

private:
    QColor m_avatarColor;
    QLabel *m_detail = nullptr;
    QHBoxLayout *m_layout = nullptr;
};
