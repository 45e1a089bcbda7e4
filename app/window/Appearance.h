#pragma once

#include <QPalette>
#include <QString>

class QApplication;
class UserDefaults;

/// Light or dark colours for the whole application. The choice is the environment's FOLIVO_APPEARANCE or the
/// setting "appearance": "light", "dark", or "system" (the default), which follows the desktop's palette.
namespace Appearance {
/// The chosen appearance: "light", "dark" or "system"; anything else counts as "system".
QString chosen(const UserDefaults &defaults);
/// The palette of the dark appearance.
QPalette darkPalette();
/// The palette of the light appearance.
QPalette lightPalette();
/// Gives the application the chosen appearance.
void apply(QApplication &application, const UserDefaults &defaults);
} // namespace Appearance
