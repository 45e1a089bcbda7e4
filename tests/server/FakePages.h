#pragma once

// A web server for the tests of the pages the backend fetches ("links:fetchContent").

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

/// A web server on a loopback address that answers each path with a canned response, written as it stands
/// (headers and body). A response may stop before its end and keep the connection open, trickling a byte now
/// and then (a slow page), until release().
class FakePages : public QObject
{
public:
    explicit FakePages(const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.1")))
    {
        m_server.listen(address, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
        connect(&m_trickle, &QTimer::timeout, this, [this] {
            for (const QPointer<QTcpSocket> &socket : std::as_const(m_held))
                if (socket)
                    socket->write(" ");
        });
        m_trickle.start(50);
    }

    QString url(const QString &path) const
    {
        QString host = m_server.serverAddress().toString();
        if (m_server.serverAddress().protocol() == QAbstractSocket::IPv6Protocol)
            host = QLatin1Char('[') + host + QLatin1Char(']');
        return QStringLiteral("http://%1:%2%3").arg(host).arg(m_server.serverPort()).arg(path);
    }
    quint16 port() const { return m_server.serverPort(); }

    void page(const QString &path, const QByteArray &headers, const QByteArray &body, bool complete = true)
    {
        QByteArray response = "HTTP/1.1 " + headers + "\r\n";
        if (complete)
            response += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
        else
            response += "Content-Length: " + QByteArray::number(body.size() + 1'000'000) + "\r\n";
        m_pages.insert(path, {response + "\r\n" + body, complete});
    }
    void html(const QString &path, const QByteArray &body)
    {
        page(path, "200 OK\r\nContent-Type: text/html; charset=utf-8", body);
    }
    int requests() const { return m_requests; }
    int requests(const QString &path) const { return m_requestsOf.value(path); }

    /// Closes the connections of the slow pages.
    void release()
    {
        for (const QPointer<QTcpSocket> &socket : std::exchange(m_held, {}))
            if (socket)
                socket->abort();
    }

private:
    struct Response
    {
        QByteArray bytes;
        bool complete = true;
    };

    void answer(QTcpSocket *socket)
    {
        m_buffer[socket] += socket->readAll();
        if (!m_buffer[socket].contains("\r\n\r\n"))
            return;
        ++m_requests;
        const QByteArray requestLine = m_buffer.take(socket).split('\r').first();
        const QString path = QString::fromLatin1(requestLine.split(' ').value(1));
        ++m_requestsOf[path];
        const Response response =
            m_pages.value(path, {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true});
        socket->write(response.bytes);
        if (!response.complete)
            m_held.append(socket);
    }

    QTcpServer m_server;
    QTimer m_trickle;
    QHash<QString, Response> m_pages;
    QHash<QTcpSocket *, QByteArray> m_buffer;
    QList<QPointer<QTcpSocket>> m_held;
    QHash<QString, int> m_requestsOf;
    int m_requests = 0;
};
