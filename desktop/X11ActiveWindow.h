#pragma once

#include "CommandContext/ActiveWindowSource.h"

#include <memory>

class X11Connection;

/// The active window as the window manager announces it: _NET_ACTIVE_WINDOW on the root, its _NET_WM_PID and
/// its WM_CLASS (the instance name standing in for a bundle id, the class name for the application's name).
class X11ActiveWindow : public ActiveWindowSource
{
public:
    explicit X11ActiveWindow(std::shared_ptr<X11Connection> connection);
    std::optional<ActiveWindowInfo> activeWindow() const override;

private:
    std::shared_ptr<X11Connection> m_connection;
};
