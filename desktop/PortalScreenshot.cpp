/*
 * Takes a screenshot through the desktop portal in one coroutine. It connects to the Response
 * signal on the path its token implies, sends the call, then waits for the call's reply and for
 * the signal. The picture arrives as a file address in the results and is loaded from there.
 * Failures go through fail(), which logs the reason and throws.
 */
#include "desktop/PortalScreenshot.h"

#include "CommandVision/ScreenCaptureError.h"
#include "platform/Log.h"
#include "desktop/PortalRequest.h"
#include "desktop/PortalSignals.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QUrl>

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

void log(const QString &text)
{
    Log::line(QStringLiteral("[ScreenCapture] ") + text);
}

[[noreturn]] void fail(ScreenCaptureError::Kind kind, const QString &why)
{
    log(why);
    throw ScreenCaptureError(kind);
}

QDBusMessage screenshotCall(const QString &token)
{
    QVariantMap options;
    // The portal builds the request's path from this token, so it must be the one
    // portalRequestPath() was given.
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), false);
    options.insert(QStringLiteral("interactive"), false);
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    call.setArguments({QString(), options});
    return call;
}
} // namespace

PortalScreenshot::PortalScreenshot(QDBusConnection bus) : m_bus(std::move(bus))
{
}

QCoro::Task<QImage> PortalScreenshot::captureFrontmostWindow(std::optional<qint64>)
{
    // The copy lives in the coroutine frame, so nothing after the first suspension reads the
    // object's members.
    QDBusConnection bus = m_bus;
    const QString token = portalRequestToken();
    PortalResponse response;
    // Listened for before the call: a fast portal answers before the call's own reply arrives.
    bus.connect(portalService, portalRequestPath(bus, token), QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), &response, SLOT(onResponse(uint, QVariantMap)));
    const QDBusPendingCall pending = bus.asyncCall(screenshotCall(token));
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ErrorMessage)
        fail(ScreenCaptureError::Kind::captureFailed,
             QStringLiteral("The desktop portal refused the screenshot: ") + reply.errorMessage());
    // The signal may already have come while the reply was awaited; it is not sent twice, so
    // waiting for it then would never end.
    if (!response.received)
        co_await qCoro(&response, &PortalResponse::arrived);
    // Code 1 means the user cancelled, which is reported as a denied permission; other non-zero
    // codes count as a failed capture.
    if (response.code == 1)
        fail(ScreenCaptureError::Kind::permissionDenied, QStringLiteral("Screen recording permission denied"));
    if (response.code != 0)
        fail(ScreenCaptureError::Kind::captureFailed, QStringLiteral("The desktop portal ended the screenshot"));
    // A missing uri gives an empty address, which is no local file, so it ends as the null image
    // checked below.
    const QUrl uri(response.results.value(QStringLiteral("uri")).toString());
    const QImage image = uri.isLocalFile() ? QImage(uri.toLocalFile()) : QImage();
    if (image.isNull())
        fail(ScreenCaptureError::Kind::captureFailed, QStringLiteral("The desktop portal's picture could not be read"));
    log(QStringLiteral("Successfully captured image: %1x%2").arg(image.width()).arg(image.height()));
    co_return image;
}
