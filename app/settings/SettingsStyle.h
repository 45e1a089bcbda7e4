#pragma once

#include "Components/KorvexTokens.h"

#include <QColor>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPalette;
class QVBoxLayout;
class QWidget;
class SettingsSwitch;

/// The shared pieces of the settings cards: the glass card, the section heading, the texts and the titled
/// switch row.
namespace SettingsStyle {
/// How a text is coloured: the text colour, or a dimmer one.
enum class Tone { primary, secondary, tertiary };

/// A glass card (24 pt corners, 24 pt inner margin) whose content is a column with 16 pt between children;
/// gives the card, and the column through `content`.
QWidget *card(QVBoxLayout *&content);
/// The section heading: subheadline, medium weight, secondary colour.
QLabel *heading(const QString &title);
/// A plain-text label of the style, weight and tone; long texts wrap when `wrap`.
QLabel *label(const QString &text, KorvexTextStyle style, QFont::Weight weight = QFont::Normal,
              Tone tone = Tone::primary, bool wrap = false);
/// The row of a titled switch: title over subtitle at the left, the switch at the right, 8 pt above and below.
QWidget *switchRow(const QString &title, const QString &subtitle, SettingsSwitch *&toggle);
/// The text colour of the palette in the tone.
QColor toneColour(const QPalette &palette, Tone tone);
/// Colours the label's text in the tone, from its palette.
void setTone(QLabel *label, Tone tone);
} // namespace SettingsStyle
