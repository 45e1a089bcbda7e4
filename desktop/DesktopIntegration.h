#pragma once

#include "CommandContext/ActiveWindowSource.h"
#include "CommandVision/ScreenCaptureSource.h"
#include "KorvexCommandKit/GlobalHotkey.h"

#include <memory>

/// What the desktop offers the command bar, by the platform the application runs on.
struct DesktopIntegration
{
    std::shared_ptr<HotkeyRegistrar> hotkeys;
    std::shared_ptr<ActiveWindowSource> activeWindows;
    /// None where the desktop offers no capture.
    std::shared_ptr<ScreenCaptureSource> capture;

    /// X11: key grabs, the active window and window capture. Wayland: the desktop portal's global shortcuts and
    /// screenshots, no active window. Elsewhere a registrar that refuses, naming the toggle command to bind
    /// instead, and no capture.
    static DesktopIntegration forPlatform(const QString &platformName);
};
