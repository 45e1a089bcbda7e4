#pragma once

#include "server/BackendSession.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QWebSocketProtocol>

#include <atomic>
#include <functional>
#include <memory>
#include <variant>

class QObject;
class QTcpSocket;
class QThread;
class QWebSocket;

/// One WebSocket connection carried by a thread of its own (a WebSocketThreads thread), seen from the server
/// thread. That thread reads the socket, joins and unmasks its frames and decodes each message; it encodes and
/// writes what the server sends. The server thread hands messages over and learns of what arrives through
/// events posted to it, so that a large frame never holds it. Every function here is called on the server thread;
/// the events are called there too, until detach().
class WebSocketLink : public std::enable_shared_from_this<WebSocketLink>
{
public:
    /// A message for the peer: an object to encode, or JSON text written already.
    using Message = std::variant<QJsonObject, QByteArray>;

    /// What the link reports to the server thread.
    struct Events
    {
        /// A message has arrived; `bytes` is its size as it came, to be given back by handled().
        std::function<void(const BackendSession::DecodedFrame &frame, qint64 bytes)> received;
        /// Output has been sent: the peer may take more.
        std::function<void()> written;
        /// The connection has ended: the peer left, or it was closed or cut.
        std::function<void()> ended;
    };

    /// What the carrying thread enforces by itself.
    struct Limits
    {
        /// Output waiting to be sent; a peer that lets more pile up is disconnected.
        qint64 maxUnsentBytes = 0;
        /// Messages received and not yet handled by the server thread; a peer that sends more is disconnected.
        qint64 maxUnhandledBytes = 0;
    };

    /// Takes socket (just upgraded, with no parent) and its TCP socket (whose parent is released) and moves them
    /// to `thread` once the server thread has handled what is already on its way for them; events go to the server
    /// thread through `receiver`, which outlives the link. Incoming frames and messages are capped at frameLimit.
    static std::shared_ptr<WebSocketLink> carry(QWebSocket *socket, QTcpSocket *tcpSocket, QThread *thread,
                                                QObject *receiver, const Limits &limits, quint64 frameLimit,
                                                Events events);

    void send(Message message);
    /// Caps incoming frames and messages from now on.
    void setFrameLimit(quint64 bytes);
    /// Closes with a reason for the peer.
    void close(QWebSocketProtocol::CloseCode code, const QString &reason);
    /// Ends the connection without waiting for the peer.
    void abort();
    /// A message reported by received() has been handled.
    void handled(qint64 bytes);
    /// Whether no message waits to be written and less than `bytes` waits to be sent.
    bool hasRoomFor(qint64 bytes) const;
    /// Output handed over and not sent yet, in bytes written to the socket (messages still to be encoded count
    /// nothing).
    qint64 unsentBytes() const;
    /// Ends the link: no more events, the sockets go (the connection closes if it has not ended). The last call.
    void dispose();

private:
    class Carrier;

    WebSocketLink(QObject *receiver, Events events);

    /// Runs work with the carrier, on the thread it lives on, in the order asked.
    void onCarrier(std::function<void(Carrier &)> work);
    /// Runs an event on the server thread unless the link has been disposed of by then.
    void report(std::function<void(const Events &)> event);

    QObject *m_receiver;
    QThread *m_serverThread;
    Events m_events;
    /// The carrier: work is posted to it, and goes with it when it moves (server thread only, until disposed of).
    Carrier *m_carrier = nullptr;
    bool m_disposed = false;
    std::atomic<qint64> m_messagesWaiting{0};
    std::atomic<qint64> m_socketUnsent{0};
    std::atomic<qint64> m_unhandledBytes{0};
};
