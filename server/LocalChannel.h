#pragma once

#include "platform/backend/MessageChannel.h"

#include <QPointer>

class BackendSession;

/// The in-process channel to the embedded backend: the client's end of one BackendSession. Messages go
/// both ways on a later turn of the event loop, never re-entrantly. Lists of records come in parts, the next
/// one read once the client has the one before, so that the server never holds a large list whole. The session
/// belongs to the server; when the server ends it, closed() follows.
class LocalChannel : public MessageChannel
{
    Q_OBJECT
public:
    /// The size of the parts lists come in.
    static constexpr qint64 defaultPartBytes = 1024 * 1024;

    LocalChannel(BackendSession *session, QObject *parent = nullptr, qint64 partBytes = defaultPartBytes);
    /// Ends the session.
    ~LocalChannel() override;

    void open() override;
    void send(const QJsonObject &message) override;
    /// Ends the session; closed() does not follow.
    void close() override;
    bool isOpen() const override;

private:
    /// Hands the client a message that carries a list of records, and lets the session send what waits for it.
    void receiveText(const QByteArray &message);
    void sessionEnded();

    QPointer<BackendSession> m_session;
    bool m_open = false;
    /// Messages of lists sent by the session and not yet handed to the client.
    qsizetype m_textsOnTheirWay = 0;
};
