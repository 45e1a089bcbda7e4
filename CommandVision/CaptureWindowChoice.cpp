/*
 * Picks the window to capture in one pass over the desktop's list. Small windows, those off the
 * normal layer and the application's own are dropped first; the rest compete by area in one of two
 * groups, the frontmost application's or everyone else's. The second group counts only when the
 * first stays empty, and the steps are logged along the way.
 */
#include "CommandVision/CaptureWindowChoice.h"

#include "platform/Log.h"

namespace {
void log(const QString &text)
{
    Log::line(QStringLiteral("[ScreenCapture] ") + text);
}

struct Candidate
{
    quint32 windowId = 0;
    qint64 area = 0;
};

QString size(const CaptureWindowRecord &window)
{
    return QString::number(qint64(window.width)) + u'x' + QString::number(qint64(window.height));
}

void listFirstTen(const QList<CaptureWindowRecord> &windows)
{
    for (qsizetype i = 0; i < std::min<qsizetype>(windows.size(), 10); ++i) {
        const CaptureWindowRecord &w = windows[i];
        log(QStringLiteral("Window %1: layer=%2, PID=%3, owner=%4, windowID=%5, size=%6")
                .arg(i)
                .arg(w.onNormalLayer ? 0 : -999)
                .arg(w.ownerPid)
                .arg(w.ownerName.isEmpty() ? QStringLiteral("unknown") : w.ownerName)
                .arg(w.windowId)
                .arg(size(w)));
    }
}
} // namespace

std::optional<quint32> chooseCaptureWindow(const QList<CaptureWindowRecord> &windows,
                                           std::optional<qint64> frontmostPid, qint64 ownPid)
{
    log(QStringLiteral("Found %1 on-screen windows").arg(windows.size()));
    listFirstTen(windows);
    Candidate front;
    Candidate fallback;
    for (const CaptureWindowRecord &window : windows) {
        // The limit is exclusive: 100 by 100 gives 10000 and is dropped, 101 by 100 gives 10100
        // and stays.
        const qint64 area = qint64(window.width * window.height);
        if (!window.onNormalLayer || area <= 10000)
            continue;
        if (window.ownerName == QLatin1String("Folivo") || window.ownerPid == ownPid) {
            log(QStringLiteral("Skipping Folivo window at layer 0"));
            continue;
        }
        // A window of the frontmost application that is not its largest so far is passed over here
        // and does not become a fallback. Without a known process, all remaining windows compete
        // as fallbacks.
        if (frontmostPid && window.ownerPid == *frontmostPid) {
            if (area > front.area) {
                front = {window.windowId, area};
                log(QStringLiteral("Found frontmost app window: %1 (size: %2, area: %3)")
                        .arg(window.windowId)
                        .arg(size(window))
                        .arg(area));
            }
        } else if (area > fallback.area) {
            fallback = {window.windowId, area};
            log(QStringLiteral("Found fallback window: %1 (owner: %2, size: %3)")
                    .arg(window.windowId)
                    .arg(window.ownerName, size(window)));
        }
    }
    // Area 0 marks an empty candidate, as accepted windows have more than 10000.
    if (front.area > 0)
        return front.windowId;
    log(QStringLiteral("Using fallback window"));
    if (fallback.area == 0) {
        log(QStringLiteral("No suitable window found at layer 0"));
        return std::nullopt;
    }
    return fallback.windowId;
}
