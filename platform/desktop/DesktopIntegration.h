#pragma once

#include "CommandContext/ActiveWindowSource.h"
#include "KorvexCommandKit/GlobalHotkey.h"

#include <memory>

/// What the desktop offers the command bar, by the platform the application runs on.
struct DesktopIntegration
{
    std::shared_ptr<HotkeyRegistrar> hotkeys;
    std::shared_ptr<ActiveWindowSource> activeWindows;

    /// X11: key grabs and the active window. Wayland: the desktop portal's global shortcuts, no active window.
    /// Elsewhere a registrar that refuses, naming the toggle command to bind instead.
    static DesktopIntegration forPlatform(const QString &platformName);
};
