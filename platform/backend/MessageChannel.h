#pragma once

#include <QJsonObject>
#include <QObject>

/// A two-way channel of protocol messages (JSON objects) between a client and the backend: over a
/// WebSocket, or in-process to the embedded backend.
class MessageChannel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// Starts connecting; opened() follows on success, closed() on failure.
    virtual void open() = 0;
    /// Sends one message; dropped when the channel is not open.
    virtual void send(const QJsonObject &message) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

Q_SIGNALS:
    void opened();
    void received(const QJsonObject &message);
    void closed(const QString &reason);
};

/// Makes channels to the embedded backend (implemented by the backend server).
class LocalBackendEndpoint
{
public:
    virtual ~LocalBackendEndpoint() = default;
    virtual MessageChannel *openChannel(QObject *parent) = 0;
};
