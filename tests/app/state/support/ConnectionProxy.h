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
/// backend's answers back for a while (a slow backend) or until released, hold what the application sends until
/// released (a stalled uplink), and cut the connection (the application's network gone) while other clients still
/// reach the backend.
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

    /// Holds everything the application sends from now on, its requests, until releaseRequests; what the backend
    /// sends still arrives.
    void holdRequests() { m_holdingRequests = true; }
    /// Hands the held requests on, in order, and passes what follows.
    void releaseRequests()
    {
        m_holdingRequests = false;
        for (const std::shared_ptr<Relay> &relay : std::as_const(m_relays)) {
            relay->backend->write(relay->heldRequests);
            relay->heldRequests.clear();
        }
    }

    /// Holds every answer of the backend from now on until releaseAnswers; a cut drops them.
    void holdAnswers() { m_holdingAnswers = true; }
    /// Hands the held answers on, in order, and passes what follows.
    void releaseAnswers()
    {
        m_holdingAnswers = false;
        for (const std::shared_ptr<Relay> &relay : std::as_const(m_relays))
            pass(relay);
    }

    /// Drops every connection, with what it held, and takes no new one until restore.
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
        /// What the application sent while its requests are held.
        QByteArray heldRequests;
    };

    void accept()
    {
        while (QTcpSocket *application = m_server.nextPendingConnection()) {
            auto relay = std::make_shared<Relay>();
            relay->application = application;
            relay->backend = new QTcpSocket(application);
            relay->release.setSingleShot(true);
            const std::weak_ptr<Relay> weak = relay;
            QObject::connect(application, &QTcpSocket::readyRead, this, [this, weak] { forward(weak); });
            QObject::connect(relay->backend, &QTcpSocket::readyRead, this, [this, weak] { hold(weak); });
            QObject::connect(&relay->release, &QTimer::timeout, this, [this, weak] { pass(weak); });
            QObject::connect(application, &QTcpSocket::disconnected, relay->backend, &QTcpSocket::abort);
            QObject::connect(relay->backend, &QTcpSocket::disconnected, application, &QTcpSocket::abort);
            relay->backend->connectToHost(QHostAddress::LocalHost, m_backendPort);
            QObject::connect(relay->backend, &QTcpSocket::connected, this, [this, weak] { forward(weak); });
            m_relays.append(relay);
        }
    }

    /// Hands what the application sent to the backend, or keeps it while requests are held.
    void forward(const std::weak_ptr<Relay> &weak)
    {
        const auto relay = weak.lock();
        if (!relay)
            return;
        if (m_holdingRequests)
            relay->heldRequests += relay->application->readAll();
        else
            relay->backend->write(relay->application->readAll());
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
        if (!relay || m_holdingAnswers)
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
    bool m_holdingRequests = false;
    bool m_holdingAnswers = false;
    QElapsedTimer m_clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
};
