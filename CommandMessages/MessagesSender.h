#pragma once

#include "CommandMessages/MessageRecords.h"

#include <qcoro/qcorotask.h>

/// Sends and opens messages where the system has a Messages application. This system has none, so every
/// operation fails with its reason; no command line or script is ever built from a recipient or a message.
class MessagesSender
{
public:
    /// The reason every operation gives here.
    static const QString unavailableReason;

    /// Fails with MessageError sendFailed and the reason.
    QCoro::Task<SendMessageResult> send(QString recipient, QString message);
    /// Fails with a FolivoError whose text is the reason.
    QCoro::Task<void> openConversation(QString recipient);
};
