#pragma once

#include "Components/KorvexAnimation.h"

class UserDefaults;

/// The motion of the settings window and the introduction. With reduced motion (the setting "reduceMotion" or
/// FOLIVO_REDUCE_MOTION=1; Qt has no such setting to read) every change shows its end state at once, except a
/// feature card's hover, which follows the pointer either way.
namespace SettingsMotion {
/// Whether the user wants reduced motion.
bool reduceMotionWanted(const UserDefaults &defaults);
/// The spring of a tab change, a chip's selection, a transcript card's expansion and a feature card's hover.
KorvexAnimation changeSpring();
/// The spring of a page change of the introduction; with reduced motion one that never overshoots.
KorvexAnimation pageSpring(bool reduceMotion);
/// One swell (or one fading) of the welcome icon's glow.
KorvexAnimation glowSwell();
} // namespace SettingsMotion
