/*
 * Speaks just enough HTTP for one request per connection: bytes gather per socket until head and
 * body are complete, then the request is recorded, its answer written and the connection closed.
 * Answers are found by the exact target, whatever the method. The work runs from socket signals,
 * so the object's thread must be processing events.
 */
#pragma once

// A web site on 127.0.0.1 for tests of the link service: each request target (path and query, as sent) gets
// its canned answer, unknown ones 404; the requests are kept in order with their headers and bodies.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

class FakeWebSite : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        // The whole head, request line included, without the blank line that ends it.
        QByteArray headers;
        QByteArray body;
    };

    FakeWebSite()
    {
        // Port 0 lets the system pick a free port, which origin() then reports.
        m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readFrom(socket); });
        });
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Answering a target again replaces its earlier answer.
    void answer(const QByteArray &target, int status, const QByteArray &body,
                const QByteArray &contentType = "text/html; charset=utf-8")
    {
        m_answers.insert(target, "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Type: " + contentType
                                     + "\r\nContent-Length: " + QByteArray::number(body.size())
                                     + "\r\nConnection: close\r\n\r\n" + body);
    }
    const QList<Request> &requests() const { return m_requests; }
    QList<QByteArray> targets() const
    {
        QList<QByteArray> targets;
        for (const Request &request : m_requests)
            targets.append(request.method + ' ' + request.target);
        return targets;
    }

private:
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        // The head may arrive in pieces; the next readyRead continues from the buffer.
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        qsizetype length = 0;
        // Splitting at '\n' leaves a '\r' that trimmed() removes: "Content-Length: 12\r" gives 12.
        // Without this header the body counts as empty.
        for (const QByteArray &line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        const QList<QByteArray> requestLine = head.split('\r').first().split(' ');
        m_requests.append({requestLine.value(0), requestLine.value(1), head, buffer.mid(end + 4, length)});
        // Ends the life of the buffer reference, so the request is copied out before.
        m_buffers.remove(socket);
        socket->write(m_answers.value(requestLine.value(1),
                                      "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
        // Closes only after the pending answer is written.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_answers;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
};
