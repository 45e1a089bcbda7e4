/*
 * Maps each kind to the message its constructor gives the base class; the switch has no default,
 * so compilers can warn when a new kind lacks its text.
 */
#include "CommandVision/ScreenCaptureError.h"

QString ScreenCaptureError::text(Kind kind)
{
    switch (kind) {
    case Kind::noActiveWindow:
        return QStringLiteral("No active window found to capture");
    case Kind::captureFailed:
        return QStringLiteral("Failed to capture screen image");
    case Kind::encodingFailed:
        return QStringLiteral("Failed to encode image to base64");
    case Kind::permissionDenied:
        return QStringLiteral("Screen Recording permission is required");
    }
    return {};
}
