/*
 * Builds one invitation's row as a column of three lines: the title, the sender with the
 * permission's capsule at the far end, and the two buttons. The row only draws and reports; a
 * click leaves it as a signal and changes nothing here.
 */
#include "app/window/InvitationRow.h"

#include "app/window/FolivoStyle.h"
#include "app/window/PermissionBadge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Scales a font sized in points, so 10 points at 0.8 give 8. Qt reports -1 for a font sized in
// pixels; such a font comes back unscaled.
QFont smaller(QFont font, qreal factor)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

/// The permission's capsule as a widget of its own size.
class PermissionBadgeWidget : public QWidget
{
public:
    PermissionBadgeWidget(DocumentPermission permission, QWidget *parent) : QWidget(parent), m_permission(permission)
    {
        // The font is set before the size is taken: the capsule is measured with the font that
        // paintEvent draws it in, and the fixed size does not follow a later change.
        setFont(smaller(font(), 0.8));
        setAccessibleName(PermissionBadge::label(permission));
        setFixedSize(PermissionBadge::size(permission, font()));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        PermissionBadge::paint(painter, QPoint(0, 0), m_permission, font());
    }

private:
    DocumentPermission m_permission;
};
} // namespace

InvitationRow::InvitationRow(const ShareInvitation &invitation, QWidget *parent)
    : QWidget(parent)
    , m_invitation(invitation)
    , m_acceptButton(new QPushButton(QStringLiteral("Accept"), this))
    , m_declineButton(new QPushButton(QStringLiteral("Decline"), this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(8);

    auto *title = new QLabel(invitation.documentTitle, this);
    // Shown letter for letter; Qt's automatic format would read a title that looks like HTML as
    // markup.
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);

    auto *from = new QLabel(QStringLiteral("From %1").arg(invitation.ownerName), this);
    from->setTextFormat(Qt::PlainText);
    from->setFont(smaller(from->font(), 0.92));
    from->setForegroundRole(QPalette::PlaceholderText);
    auto *fromLine = new QHBoxLayout;
    fromLine->addWidget(from);
    fromLine->addStretch();
    fromLine->addWidget(new PermissionBadgeWidget(invitation.permission, this));
    column->addLayout(fromLine);

    QPalette destructive = m_declineButton->palette();
    destructive.setColor(QPalette::ButtonText, FolivoStyle::destructiveColor);
    m_declineButton->setPalette(destructive);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->addWidget(m_declineButton);
    buttons->addWidget(m_acceptButton);
    buttons->addStretch();
    column->addLayout(buttons);

    connect(m_acceptButton, &QPushButton::clicked, this, &InvitationRow::acceptRequested);
    connect(m_declineButton, &QPushButton::clicked, this, &InvitationRow::declineRequested);
}
