/*
 * Refuses all three operations with one shared text, thrown inside coroutines so that the returned
 * task carries the error.
 */
#include "CommandMessages/iMessageSender.h"

#include "CommandMessages/MessageError.h"

const QString iMessageSender::unavailableReason = QStringLiteral("Messages is not available on this system.");

QCoro::Task<SendMessageResult> iMessageSender::send(QString, QString)
{
    throw MessageError::sendFailed(unavailableReason);
    // Unreachable, but without it this would be a plain function that throws at the call.
    co_return SendMessageResult{};
}

QCoro::Task<void> iMessageSender::openMessages()
{
    throw FolivoError(unavailableReason);
    co_return;
}

QCoro::Task<void> iMessageSender::openConversation(QString)
{
    throw FolivoError(unavailableReason);
    co_return;
}
