#pragma once

#include "CommandMessages/MessageRecords.h"

#include <qcoro/qcorotask.h>

/// Sends and opens messages where the system has a Messages application. This system has none, so every
/// operation fails with its reason; no command line or script is ever built from a recipient or a message.
/// Its operations are virtual so that the command provider can be tested on a sender that does get through.
class iMessageSender
{
public:
    /// The reason every operation gives here.
    static const QString unavailableReason;

    virtual ~iMessageSender() = default;

    /// Fails with MessageError sendFailed and the reason.
    virtual QCoro::Task<SendMessageResult> send(QString recipient, QString message);
    /// Fails with a FolivoError whose text is the reason.
    virtual QCoro::Task<void> openMessages();
    /// Fails with a FolivoError whose text is the reason.
    QCoro::Task<void> openConversation(QString recipient);
};
