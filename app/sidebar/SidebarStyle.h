#pragma once

#include "Components/KorvexTokens.h"

#include <QColor>
#include <QFont>
#include <QString>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

/// What the agent sidebar's widgets share: plain-text labels, tight layouts, the secondary colour and the
/// translucent fills drawn on glass.
namespace SidebarStyle {
/// A label that shows its text as it stands (never as markup), in the font.
QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent = nullptr);
QVBoxLayout *column(int spacing, QWidget *owner = nullptr);
QHBoxLayout *row(int spacing, QWidget *owner = nullptr);
/// The colour of secondary text in the widget's palette.
QColor secondary(const QWidget &widget);
/// The widget's text colour at the opacity.
QColor primary(const QWidget &widget, qreal alpha = 1.0);
/// The colour as a style-sheet value.
QString css(const QColor &color);
/// The caption text of the design, between the footnote and the smaller caption.
QFont caption(QFont::Weight weight = QFont::Normal);
/// A monospaced font at the caption's size.
QFont monospacedCaption();
} // namespace SidebarStyle
