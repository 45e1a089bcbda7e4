#pragma once

#include "app/backend/CollaborationValues.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;

/// The share sheet's words and looks, shared by its rows, chips and menus.
namespace ShareSheetStyle {
/// How a permission is worded and drawn everywhere in the sheet.
struct PermissionWords
{
    DocumentPermission permission;
    QString shortLabel; ///< "View", "Edit", "Manage": chips and badges
    QString menuLabel;  ///< "Can view", "Can edit", "Can manage": a row's menu
    QString symbol;     ///< the symbol beside the chip's and the menu item's label
};

/// The words of the permission.
const PermissionWords &wordsFor(DocumentPermission permission);

/// The secondary and tertiary text colours of the palette.
QColor secondary(const QPalette &palette);
QColor tertiary(const QPalette &palette);

/// A label that shows its text exactly as it is, never as markup, in the font and (when valid) the colour.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent);

/// The side of a symbol beside text in the font: a little over its capital letters.
int symbolSide(const QFont &font);
/// The symbol sized to the font (symbolSide).
QPixmap symbol(const QString &name, const QFont &font, const QColor &color, qreal devicePixelRatio);

/// The eleven system colours avatars take, in order: red, orange, yellow, green, mint, teal, cyan, blue, indigo,
/// purple, pink; in their dark-appearance shades when dark.
QList<QColor> avatarPalette(bool dark);
/// The palette's colour for an address: the same address always takes the same colour while the process runs.
QColor avatarColor(const QString &email, const QList<QColor> &colors);

/// The size of a badge capsule around the text (and a chevron after it), padded 10 left and right and 5 above
/// and below.
QSize capsuleSize(const QString &text, const QFont &font, bool chevron);
/// Draws a badge capsule into the rectangle: white at 10 % in the dark appearance, black at 5 % in the light one,
/// with the text (and a chevron) in the secondary colour.
void paintCapsule(QPainter &painter, const QRect &rect, const QWidget &widget, const QString &text, bool chevron);

/// A word on a badge capsule, as the rows show the owner and a permission that may not be changed.
class CapsuleBadge : public QLabel
{
public:
    CapsuleBadge(const QString &text, const QFont &font, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
} // namespace ShareSheetStyle
