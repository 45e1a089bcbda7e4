#pragma once

#include "platform/backend/MessageChannel.h"

#include <functional>
#include <memory>

class BackendSession;
class ThreadMailbox;

/// The in-process channel to the embedded backend: the client's end of one BackendSession, which lives on the
/// backend's thread (this thread or another). Messages go both ways on a later turn of the receiver's event loop,
/// never re-entrantly, and cross threads only as queued calls. Lists of records come in parts, the next one read
/// once the client has the one before, so that the server never holds a large list whole. The session belongs to
/// the server; when the server ends it, closed() follows.
class LocalChannel : public MessageChannel
{
    Q_OBJECT
public:
    /// The size of the parts lists come in.
    static constexpr qint64 defaultPartBytes = 128 * 1024;
    /// Makes the channel's session; called on the backend's thread.
    using SessionMaker = std::function<BackendSession *()>;

    /// A channel whose session makeSession makes as it opens, called through backend (the mailbox of an object on
    /// the backend's thread).
    LocalChannel(std::shared_ptr<ThreadMailbox> backend, SessionMaker makeSession, QObject *parent = nullptr,
                 qint64 partBytes = defaultPartBytes);
    /// Ends the session.
    ~LocalChannel() override;

    void open() override;
    void send(const QJsonObject &message) override;
    /// Ends the session; closed() does not follow.
    void close() override;
    bool isOpen() const override;

private:
    struct Link;

    /// On the backend's thread: makes the session and wires it to the channel, unless the channel was closed first.
    static void makeSession(const std::shared_ptr<Link> &link, const SessionMaker &make, qint64 partBytes);
    void sessionMade();
    void receive(const QJsonObject &message);
    /// Hands the client a message that carries a list of records, and lets the session send what waits for it.
    void receiveText(const QByteArray &message);
    void sessionEnded();
    /// Queues work with the session on its thread; dropped when there is none (yet, or any more).
    void toSession(std::function<void(BackendSession &)> work);

    std::shared_ptr<ThreadMailbox> m_backend;
    SessionMaker m_makeSession;
    qint64 m_partBytes;
    /// What both threads share: the session once made, the parts on their way.
    std::shared_ptr<Link> m_link;
    bool m_open = false;
    /// close() has been called: nothing more reaches the client.
    bool m_closed = false;
};
