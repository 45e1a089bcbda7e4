#pragma once

#include "server/BackendCore.h"
#include "server/Identity.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>

#include <limits>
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

    /// A frame read as a protocol message, or the protocol error it is answered with.
    struct DecodedFrame
    {
        QJsonObject message;
        QString problem;
    };

    /// Handles one protocol message.
    void receive(const QJsonObject &message);
    /// Handles one frame of text: a JSON object, or protocolError.
    void receiveFrame(const QByteArray &frame);
    /// Reads one frame of text; it touches no session, so a large frame may be read on another thread.
    static DecodedFrame decodeFrame(const QByteArray &frame);
    /// Handles a frame read by decodeFrame.
    void receiveDecoded(const DecodedFrame &frame);
    /// Caps the queries the session follows at once: a subscribe beyond it fails. Unlimited unless set.
    void setSubscriptionLimit(qsizetype limit);

Q_SIGNALS:
    /// A message for the client.
    void outgoing(const QJsonObject &message);

private:
    void authenticate(const QJsonObject &message);
    /// Whether the session has an identity whose token has not expired; calls and deliveries need one.
    bool isAuthenticated() const;
    void subscribe(const QJsonObject &message);
    void unsubscribe(const QJsonObject &message);
    /// Hands a subscription's new value to the client, or ends the subscription once the token has expired.
    void deliver(qint64 requestId, const QJsonValue &value);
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
    qsizetype m_subscriptionLimit = std::numeric_limits<qsizetype>::max();
    /// The last value sent for each subscription, from which the next one is sent as a patch.
    QHash<qint64, QJsonValue> m_lastSent;
};
