#pragma once

#include "CommandVision/CaptureWindowChoice.h"
#include "CommandVision/ScreenCaptureSource.h"

#include <memory>

class X11Connection;

/// Window capture on X11. The window manager's stacking list (_NET_CLIENT_LIST_STACKING, bottom to top) read
/// in reverse gives the windows front to back; a window is on the capture's layer when it is viewable, not
/// hidden (_NET_WM_STATE_HIDDEN) and of type normal or of no type; its owner is its _NET_WM_PID and the class
/// name of its WM_CLASS. The chosen window's picture is read over the capture's own connection, so that it
/// does not depend on the platform plugin the application runs with. X11 has no permission of its own.
class X11WindowCapture : public ScreenCaptureSource
{
public:
    explicit X11WindowCapture(std::shared_ptr<X11Connection> connection);
    ~X11WindowCapture() override;

    bool asksPermissionItself() const override { return false; }
    QCoro::Task<QImage> captureFrontmostWindow(std::optional<qint64> frontmostPid) override;

    /// The windows front to back; none when the window manager keeps no stacking list.
    std::optional<QList<CaptureWindowRecord>> windowList() const;
    /// The part of the window that lies on the screen, as shown there; a null image when it cannot be read.
    QImage grab(quint32 window) const;

private:
    CaptureWindowRecord record(quint32 window) const;
    bool onNormalLayer(quint32 window) const;

    /// The window manager's atoms, interned once.
    struct Ewmh;

    std::shared_ptr<X11Connection> m_connection;
    std::unique_ptr<Ewmh> m_ewmh;
};
