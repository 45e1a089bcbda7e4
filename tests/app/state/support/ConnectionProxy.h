#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>

/// A TCP relay on 127.0.0.1 in front of a backend's port, for one application's connection only: it can hold the
/// backend's answers back for a while (a slow backend) and cut the connection (the application's network gone)
/// while other clients still reach the backend.
class ConnectionProxy : public QObject
{
public:
    explicit ConnectionProxy(quint16 backendPort) : m_backendPort(backendPort)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, &ConnectionProxy::accept);
        m_server.listen(QHostAddress::LocalHost, 0);
        m_port = m_server.serverPort();
    }

    /// The address the application is pointed at.
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_port); }

    /// Every answer of the backend reaches the application this much later, in order.
    void setAnswerDelay(std::chrono::milliseconds delay) { m_answerDelay = delay; }

    /// Drops every connection and takes no new one until restore.
    void cut()
    {
        m_server.close();
        for (const std::shared_ptr<Relay> &relay : std::as_const(m_relays)) {
            relay->application->abort();
            relay->backend->abort();
        }
        m_relays.clear();
    }

    /// Takes connections again, on the same port.
    void restore() { m_server.listen(QHostAddress::LocalHost, m_port); }

private:
    /// One application connection and its own connection to the backend, with the answers held back.
    struct Relay
    {
        QTcpSocket *application = nullptr;
        QTcpSocket *backend = nullptr;
        std::deque<std::pair<qint64, QByteArray>> held;
        QTimer release;
    };

    void accept()
    {
        while (QTcpSocket *application = m_server.nextPendingConnection()) {
            auto relay = std::make_shared<Relay>();
            relay->application = application;
            relay->backend = new QTcpSocket(application);
            relay->release.setSingleShot(true);
            const std::weak_ptr<Relay> weak = relay;
            QObject::connect(application, &QTcpSocket::readyRead, this, [weak] {
                if (const auto alive = weak.lock())
                    alive->backend->write(alive->application->readAll());
            });
            QObject::connect(relay->backend, &QTcpSocket::readyRead, this, [this, weak] { hold(weak); });
            QObject::connect(&relay->release, &QTimer::timeout, this, [this, weak] { pass(weak); });
            QObject::connect(application, &QTcpSocket::disconnected, relay->backend, &QTcpSocket::abort);
            QObject::connect(relay->backend, &QTcpSocket::disconnected, application, &QTcpSocket::abort);
            relay->backend->connectToHost(QHostAddress::LocalHost, m_backendPort);
            QObject::connect(relay->backend, &QTcpSocket::connected, this, [weak] {
                if (const auto alive = weak.lock())
                    alive->backend->write(alive->application->readAll());
            });
            m_relays.append(relay);
        }
    }

    void hold(const std::weak_ptr<Relay> &weak)
    {
        const auto relay = weak.lock();
        if (!relay)
            return;
        relay->held.emplace_back(m_clock.elapsed() + m_answerDelay.count(), relay->backend->readAll());
        pass(weak);
    }

    /// Hands on the answers that are due, and waits for the next.
    void pass(const std::weak_ptr<Relay> &weak)
    {
        const auto relay = weak.lock();
        if (!relay)
            return;
        while (!relay->held.empty() && relay->held.front().first <= m_clock.elapsed()) {
            relay->application->write(relay->held.front().second);
            relay->held.pop_front();
        }
        if (!relay->held.empty() && !relay->release.isActive())
            relay->release.start(int(relay->held.front().first - m_clock.elapsed()));
    }

    quint16 m_backendPort;
    quint16 m_port = 0;
    QTcpServer m_server;
    QList<std::shared_ptr<Relay>> m_relays;
    std::chrono::milliseconds m_answerDelay{0};
    QElapsedTimer m_clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
};
