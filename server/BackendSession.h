#pragma once

#include "server/BackendCore.h"
#include "server/Identity.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>

#include <memory>

/// One client connection to the backend: it reads protocol messages (docs/BACKEND.md), runs them as the
/// session's verified identity and answers through outgoing(). Ending the session releases its
/// subscriptions; answers of calls still running are dropped.
class BackendSession : public QObject
{
    Q_OBJECT
public:
    explicit BackendSession(BackendCore &core, QObject *parent = nullptr);
    ~BackendSession() override;

    /// Handles one protocol message.
    void receive(const QJsonObject &message);
    /// Handles one frame of text: a JSON object, or protocolError.
    void receiveFrame(const QByteArray &frame);

Q_SIGNALS:
    /// A message for the client.
    void outgoing(const QJsonObject &message);

private:
    void authenticate(const QJsonObject &message);
    void subscribe(const QJsonObject &message);
    void unsubscribe(const QJsonObject &message);
    /// Sends a subscription's new value, as a patch of the last one sent where it can.
    void sendValue(qint64 requestId, const QJsonValue &value);
    void startCall(FunctionKind kind, const QJsonObject &message);
    QCoro::Task<void> runCall(FunctionKind kind, qint64 requestId, Identity caller, QString path,
                              QJsonObject args);
    void fail(qint64 requestId, const QString &message);
    void protocolError(const QString &message);

    BackendCore &m_core;
    /// Shared with the core's subscriptions, which read it at each evaluation.
    std::shared_ptr<Identity> m_identity;
    QHash<qint64, BackendCore::SubscriptionId> m_subscriptions;
    /// The last value sent for each subscription, from which the next one is sent as a patch.
    QHash<qint64, QJsonValue> m_lastSent;
};
