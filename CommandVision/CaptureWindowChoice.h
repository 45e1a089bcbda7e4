#pragma once

#include <QList>
#include <QString>

#include <optional>

/// One window of the desktop's window list, front to back, as the capture sees it.
struct CaptureWindowRecord
{
    /// Whether it is an ordinary application window shown on screen: the capture's only layer.
    bool onNormalLayer = false;
    quint32 windowId = 0;
    qint64 ownerPid = 0;
    QString ownerName;
    double width = 0;
    double height = 0;
};

/// The window to capture: the largest window of the frontmost application, else the largest window of
/// any other; never one of this application (its name "Folivo" or its own process), never one of 10,000
/// square pixels or less. The earlier window wins a tie. Logs its choice as "[ScreenCapture] ..." lines.
std::optional<quint32> chooseCaptureWindow(const QList<CaptureWindowRecord> &windows,
                                           std::optional<qint64> frontmostPid, qint64 ownPid);
