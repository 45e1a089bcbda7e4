#pragma once

#include "platform/backend/MessageChannel.h"

#include <QPointer>

class BackendSession;

/// The in-process channel to the embedded backend: the client's end of one BackendSession. Messages go
/// both ways on a later turn of the event loop, never re-entrantly. The session belongs to the server; when
/// the server ends it, closed() follows.
class LocalChannel : public MessageChannel
{
    Q_OBJECT
public:
    LocalChannel(BackendSession *session, QObject *parent = nullptr);
    /// Ends the session.
    ~LocalChannel() override;

    void open() override;
    void send(const QJsonObject &message) override;
    /// Ends the session; closed() does not follow.
    void close() override;
    bool isOpen() const override;

private:
    void sessionEnded();

    QPointer<BackendSession> m_session;
    bool m_open = false;
};
