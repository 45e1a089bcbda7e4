/*
 * Decides whether motion is reduced and holds the animation curves in one place.
 */
#include "app/settings/SettingsMotion.h"

#include "platform/UserDefaults.h"

namespace SettingsMotion {
bool reduceMotionWanted(const UserDefaults &defaults)
{
    // Either source is enough to reduce motion, and the variable counts only when it is exactly
    // "1".
    return qEnvironmentVariable("FOLIVO_REDUCE_MOTION") == QLatin1String("1")
           || defaults.boolValue(QStringLiteral("reduceMotion"));
}

KorvexAnimation changeSpring()
{
    return KorvexAnimation::spring(0.25, 0.85);
}

KorvexAnimation pageSpring(bool reduceMotion)
{
    return reduceMotion ? KorvexAnimation::spring(0.3, 1.0) : KorvexAnimation::spring(0.35, 0.7);
}

KorvexAnimation glowSwell()
{
    return KorvexAnimation::easeInOut(2.0);
}
} // namespace SettingsMotion
