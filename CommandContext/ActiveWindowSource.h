#pragma once

#include <QString>

#include <optional>

/// The window in front, as the desktop names it.
struct ActiveWindowInfo
{
    /// The window's id on the display server (an X11 window id).
    quint64 windowId = 0;
    /// The owning process, when the window names it.
    std::optional<qint64> processId;
    /// The application's class name, which stands in for a bundle identifier.
    std::optional<QString> bundleId;
    /// The application's display name.
    std::optional<QString> name;
};

/// Reads the desktop's active window; none where the desktop does not tell (Wayland, offscreen).
class ActiveWindowSource
{
public:
    virtual ~ActiveWindowSource() = default;
    virtual std::optional<ActiveWindowInfo> activeWindow() const = 0;
};
