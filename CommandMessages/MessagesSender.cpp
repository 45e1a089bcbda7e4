/*
 * Refuses both operations by throwing; the unreachable co_return makes each a coroutine, so the
 * error surfaces when the task is awaited, not at the call.
 */
#include "CommandMessages/MessagesSender.h"

#include "CommandMessages/MessageError.h"

const QString MessagesSender::unavailableReason = QStringLiteral("Messages is not available on this system.");

QCoro::Task<SendMessageResult> MessagesSender::send(QString, QString)
{
    throw MessageError::sendFailed(unavailableReason);
    co_return SendMessageResult{};
}

QCoro::Task<void> MessagesSender::openConversation(QString)
{
    throw FolivoError(unavailableReason);
    co_return;
}
