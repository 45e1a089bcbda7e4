#pragma once

// Clients that speak raw HTTP or WebSocket to the backend's network front, for the tests of its guards and limits.

#include "support/RunTask.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>

#include <optional>

/// The status codes of the complete responses in a stream of HTTP responses.
inline QList<int> statusCodes(QByteArrayView stream)
{
    QList<int> codes;
    for (qsizetype headEnd = stream.indexOf("\r\n\r\n"); headEnd >= 0; headEnd = stream.indexOf("\r\n\r\n")) {
        const QByteArray head = stream.first(headEnd).toByteArray();
        qint64 length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (stream.size() < headEnd + 4 + length)
            break;
        codes.append(head.mid(9, 3).toInt());
        stream = stream.sliced(headEnd + 4 + length);
    }
    return codes;
}

/// A WebSocket handshake request for "/ws", with an Origin header when one is given.
inline QByteArray webSocketHandshake(const QByteArray &origin = {})
{
    QByteArray request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!origin.isEmpty())
        request += "Origin: " + origin + "\r\n";
    return request + "\r\n";
}

/// One binary frame from a client, masked as clients must (with a key of zeros, which leaves the bytes as
/// they are).
inline QByteArray webSocketFrame(const QByteArray &payload)
{
    QByteArray frame(1, char(0x82)); // final fragment of a binary message
    const qint64 length = payload.size();
    if (length < 126) {
        frame += char(0x80 | length);
    } else if (length < 65536) {
        frame += char(0x80 | 126);
        frame += char(length >> 8);
        frame += char(length & 0xff);
    } else {
        frame += char(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += char((length >> shift) & 0xff);
    }
    return frame + QByteArray(4, '\0') + payload;
}

inline QByteArray json(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

/// One raw connection to the server that keeps all it receives, until told to stop reading.
class RawConnection
{
public:
    /// Connects from the given local address (any address of the loopback network), or the default one.
    explicit RawConnection(quint16 port, const std::optional<QHostAddress> &from = std::nullopt)
    {
        m_reading = QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        if (from)
            m_socket.bind(*from);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    /// Waits until the connection is made or has failed; returns whether it is made.
    bool connected()
    {
        return waitUntil([&] {
            return m_socket.state() == QAbstractSocket::ConnectedState
                   || m_socket.state() == QAbstractSocket::UnconnectedState;
        }) && m_socket.state() == QAbstractSocket::ConnectedState;
    }

    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }

    /// Sends one byte at a time, letting the server read each before the next goes, until the server closes.
    void sendByteByByte(const QByteArray &bytes)
    {
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); // one segment per byte
        for (const char byte : bytes) {
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                return;
            send(QByteArray(1, byte));
            QCoreApplication::processEvents();
        }
    }

    /// Leaves whatever arrives from now on in the system's buffers, as a peer that reads nothing more would.
    void stopReading()
    {
        QObject::disconnect(m_reading);
        m_socket.setReadBufferSize(1);
    }

    /// Reads again after stopReading().
    void resumeReading()
    {
        m_reading = QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        m_socket.setReadBufferSize(0);
        m_received += m_socket.readAll();
    }

    bool answered(qsizetype count)
    {
        return waitUntil([&] { return statusCodes(m_received).size() >= count; });
    }

    bool received(QByteArrayView text)
    {
        return waitUntil([&] { return m_received.contains(text); });
    }

    bool closed(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        return waitUntil([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, limit);
    }

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QList<int> statuses() const { return statusCodes(m_received); }
    const QByteArray &received() const { return m_received; }

private:
    QTcpSocket m_socket;
    QMetaObject::Connection m_reading;
    QByteArray m_received;
};

/// A WebSocket client of the protocol that keeps the messages it receives.
class ProtocolClient
{
public:
    explicit ProtocolClient(quint16 port, const QString &origin = {}) : m_socket(origin)
    {
        QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray &frame) { messages.append(QJsonDocument::fromJson(frame).object()); });
        m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    }

    bool connected()
    {
        return waitUntil([&] {
            return m_socket.state() == QAbstractSocket::ConnectedState
                   || m_socket.state() == QAbstractSocket::UnconnectedState;
        }) && m_socket.state() == QAbstractSocket::ConnectedState;
    }

    void send(const QJsonObject &message) { m_socket.sendBinaryMessage(json(message)); }

    /// Waits for the message of a type; returns it, or an empty object when none comes.
    QJsonObject next(const QString &type)
    {
        QJsonObject found;
        waitUntil([&] {
            for (qsizetype index = 0; index < messages.size(); ++index) {
                if (messages.at(index).value(QLatin1String("type")).toString() == type) {
                    found = messages.takeAt(index);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    /// Authenticates with the token and waits for the answer; returns whether it was accepted.
    bool authenticate(const QString &token)
    {
        send({{"type", "authenticate"}, {"token", token}});
        return !next(QStringLiteral("authenticated")).isEmpty();
    }

    bool closed(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        return waitUntil([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, limit);
    }

    QWebSocket &socket() { return m_socket; }
    QList<QJsonObject> messages;

private:
    QWebSocket m_socket;
};
