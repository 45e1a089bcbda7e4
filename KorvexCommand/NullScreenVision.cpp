/*
 * Fills the screen vision interface where nothing can be captured: one call fails, the other gives
 * an empty text.
 */
#include "KorvexCommand/NullScreenVision.h"

#include "platform/Error.h"

QCoro::Task<std::optional<QString>> NullScreenVision::captureForVision()
{
    throw FolivoError(QStringLiteral("Screen capture is not available."));
    // Never reached, but co_return makes this function a coroutine, so the error surfaces at the
    // caller's co_await, not at the call.
    co_return std::nullopt;
}

QCoro::Task<QString> NullScreenVision::captureAndDescribe()
{
    co_return QString();
}
