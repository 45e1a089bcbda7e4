#pragma once

#include "CommandVision/ScreenCaptureSource.h"

#include <QDBusConnection>

/// Screen capture on Wayland through the desktop portal (org.freedesktop.portal.Screenshot): the whole screen,
/// without the portal's own choosing dialog. Wayland names no windows to applications, so the frontmost window
/// is never known and the picture is always the whole screen. The desktop asks the user itself; a refusal
/// fails with permissionDenied.
class PortalScreenshot : public ScreenCaptureSource
{
public:
    explicit PortalScreenshot(QDBusConnection bus);

    bool asksPermissionItself() const override { return true; }
    QCoro::Task<QImage> captureFrontmostWindow(std::optional<qint64> frontmostPid) override;

private:
    QDBusConnection m_bus;
};
