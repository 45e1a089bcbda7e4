/*
 * Fills a person row with one collaborator's name, detail text, avatar and permission control. The
 * constructor settles everything once: the base class gets the texts and the avatar colour, then
 * the right end becomes either a plain badge or the button built by permissionMenu. The row
 * changes no permission itself; a menu choice only leaves it as a signal.
 */
#include "app/window/CollaboratorRow.h"

#include "app/window/ShareSheetStyle.h"

#include "Components/KorvexTokens.h"
#include "platform/DestructiveCommand.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace {
/// The orange of "Pending".
const QColor pendingColor(255, 149, 0);

/// The permission's short label and a chevron on a badge capsule, opening the menu.
class PermissionMenuButton : public QToolButton
{
public:
    explicit PermissionMenuButton(const QString &text)
    {
        setText(text);
        setAccessibleName(text);
        setFont(korvexFont(KorvexTextStyle::footnote));
        // The menu is a child of the button, so it is destroyed with it and permissionMenu can
        // fill it through menu().
        setMenu(new QMenu(this));
        setPopupMode(QToolButton::InstantPopup);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // The size and the painting must use the same text and the same chevron flag, or the drawn
    // capsule would not match the space reserved here.
    QSize sizeHint() const override { return ShareSheetStyle::capsuleSize(text(), font(), true); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        ShareSheetStyle::paintCapsule(painter, rect(), *this, text(), true);
    }
};
} // namespace

// A missing and an empty display name count alike: the email takes the name's place.
CollaboratorRow::CollaboratorRow(const Collaborator &collaborator, bool canManage, const QList<QColor> &colors,
                                 QWidget *parent)
    : PersonRow(collaborator.initials(),
                collaborator.displayName && !collaborator.displayName->isEmpty() ? *collaborator.displayName
                                                                                 : collaborator.email,
                collaborator.status == CollaboratorStatus::pending ? QStringLiteral("Pending") : collaborator.email,
                ShareSheetStyle::avatarColor(collaborator.email, colors), parent)
{
    if (canManage)
        setRightEnd(permissionMenu(collaborator.permission));
    else
        setRightEnd(new ShareSheetStyle::CapsuleBadge(ShareSheetStyle::wordsFor(collaborator.permission).shortLabel,
                                                      korvexFont(KorvexTextStyle::footnote)));
    // Works on a copy of the label's palette, so its other colours stay as they were.
    if (collaborator.status == CollaboratorStatus::pending) {
        QPalette orange = detailLabel()->palette();
        orange.setColor(QPalette::WindowText, pendingColor);
        detailLabel()->setPalette(orange);
    }
}

QWidget *CollaboratorRow::permissionMenu(DocumentPermission current)
{
    auto *button = new PermissionMenuButton(ShareSheetStyle::wordsFor(current).shortLabel);
    QMenu *menu = button->menu();
    const QColor symbolColor = menu->palette().color(QPalette::Text);
    for (const DocumentPermission permission : allDocumentPermissions()) {
        const ShareSheetStyle::PermissionWords &words = ShareSheetStyle::wordsFor(permission);
        QAction *action = menu->addAction(
            QIcon(ShareSheetStyle::symbol(words.symbol, menu->font(), symbolColor, menu->devicePixelRatioF())),
            words.menuLabel);
        // The current permission stays listed but disabled, so choosing it cannot request a change
        // to the same value.
        action->setEnabled(permission != current);
        connect(action, &QAction::triggered, this, [this, permission] { Q_EMIT permissionChangeRequested(permission); });
    }
    menu->addSeparator();
    QAction *remove = menu->addAction(QStringLiteral("Remove"));
    DestructiveCommand::mark(remove);
    connect(remove, &QAction::triggered, this, &CollaboratorRow::removeRequested);
    return button;
}
