/*
 * Provides one shared placeholder context, whose capture time stays that of the first call.
 */
#include "CommandVision/ScreenContext.h"

const ScreenContext &ScreenContext::empty()
{
    static const ScreenContext context{QStringLiteral("No screen context available"), std::nullopt, std::nullopt,
                                       QDateTime::currentDateTime(), std::nullopt};
    return context;
}
