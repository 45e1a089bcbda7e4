#pragma once

#include <QImage>

#include <qcoro/qcorotask.h>

#include <optional>

/// Takes the picture the command bar shows a model: the desktop's own way of capturing a window or the screen.
class ScreenCaptureSource
{
public:
    virtual ~ScreenCaptureSource() = default;

    /// Whether the desktop asks the user itself before a picture is taken; else the application asks first.
    virtual bool asksPermissionItself() const = 0;
    /// The picture of the window the user works in: the largest window of the frontmost application (its
    /// process when known), else the largest of any other; never one of this application's. Throws a
    /// ScreenCaptureError.
    virtual QCoro::Task<QImage> captureFrontmostWindow(std::optional<qint64> frontmostPid) = 0;
};
