#pragma once

#include "Components/KorvexAnimation.h"

#include <QColor>
#include <QFont>

class QPalette;

/// The command bar's named design values, computed anew on each read from the palette of the appearance in use.
namespace CommandDesign {
/// Text: the palette's text colour.
QColor commandLabel(const QPalette &palette);
/// Secondary text: the text colour at half strength.
QColor commandSecondaryLabel(const QPalette &palette);
/// Faint text, symbols and dots: the text colour at a quarter strength.
QColor commandTertiaryLabel(const QPalette &palette);
QColor commandSeparator(const QPalette &palette);
/// The accent of the appearance (the selection colour; Qt 6.4 has no accent role).
QColor commandAccent(const QPalette &palette);
/// The window colour at 0.95.
QColor commandBackground(const QPalette &palette);
/// The selection colour at 0.5.
QColor commandSelectedBackground(const QPalette &palette);
/// The selection colour of an inactive window at 0.3.
QColor commandUnemphasizedSelectedBackground(const QPalette &palette);

QFont commandRegular18();
QFont commandMedium14();
QFont commandRegular12();
QFont commandSemibold11();
QFont commandMonoMedium11();
/// The system font at a point size and weight, for the sizes the views name beyond the tokens.
QFont commandFont(int pointSize, QFont::Weight weight = QFont::Normal);

constexpr int commandLength4 = 4;
constexpr int commandLength8 = 8;
constexpr int commandLength12 = 12;
constexpr int commandLength16 = 16;
constexpr int commandLength20 = 20;
constexpr int commandLength24 = 24;
constexpr int commandLength32 = 32;

/// Ease-in-out of 0.15 s.
KorvexAnimation commandEaseInOut();
/// Spring of 0.25 s response and 0.8 damping.
KorvexAnimation commandSpring();
/// Ease-out of 0.1 s.
KorvexAnimation commandEaseOut();
} // namespace CommandDesign
