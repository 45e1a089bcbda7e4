#pragma once

#include "server/BackendCore.h"
#include "server/Identity.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <limits>
#include <memory>

/// One client connection to the backend: it reads protocol messages (docs/BACKEND.md), runs them as the
/// session's verified identity and answers through outgoing(). Ending the session releases its
/// subscriptions; answers of calls still running are dropped, and its messages still waiting keep their turns.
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
        /// The frame's size: what the message takes while it waits.
        qint64 bytes = 0;
    };

    /// Handles one protocol message. Calls (mutations, actions) wait for their user's turn on the server's thread
    /// (BackendCore::calls()), and every message after one that waits waits behind it: the session's messages are
    /// handled in the order they came. bytes: about what the message takes while it waits (its frame's size).
    void receive(const QJsonObject &message, qint64 bytes = 0);
    /// Handles one frame of text: a JSON object, or protocolError.
    void receiveFrame(const QByteArray &frame);
    /// Reads one frame of text; it touches no session, so a large frame may be read on another thread.
    static DecodedFrame decodeFrame(const QByteArray &frame);
    /// Handles a frame read by decodeFrame.
    void receiveDecoded(const DecodedFrame &frame);
    /// Caps the queries the session follows at once: a subscribe beyond it fails. Unlimited unless set.
    void setSubscriptionLimit(qsizetype limit);
    /// Sends lists of records in parts of about partBytes (valuePart messages), each after the first once ready()
    /// says the client's channel takes more; for subscriptions made after it. Lists go whole unless set.
    void setPartFlow(qint64 partBytes, std::function<bool()> ready);
    /// Sends the parts that wait for the channel; its owner calls it when the channel takes more again.
    void sendWaitingParts();

Q_SIGNALS:
    /// A message for the client.
    void outgoing(const QJsonObject &message);
    /// A message for the client as compact JSON text: one that carries a list of records, which are JSON text
    /// from the start. Messages of either signal go to the client in the order they are emitted.
    void outgoingText(const QByteArray &message);

private:
    void handle(const QJsonObject &message);
    /// Handles a message that was still waiting when its session ended: a call is made as the caller, its answer
    /// going nowhere, and an authenticate changes who the next ones are made as; the rest has no more meaning.
    static void handleLeftBehind(BackendCore &core, Identity &caller, const QJsonObject &message);
    /// Answers a message that found its user's share of waiting calls full.
    void refuse(const QJsonObject &message, const QString &reason);
    void authenticate(const QJsonObject &message);
    /// Whether the session has an identity whose token has not expired; calls and deliveries need one.
    bool isAuthenticated() const;
    /// Whether the identity's token has not expired nor its account session been revoked.
    static bool isValid(const BackendCore &core, const Identity &identity);
    void subscribe(const QJsonObject &message);
    void unsubscribe(const QJsonObject &message);
    /// Hands a subscription's news to the client, or ends the subscription once the token has expired.
    void deliver(qint64 requestId, const SubscriptionUpdate &update);
    void startCall(FunctionKind kind, const QJsonObject &message);
    /// Makes the call and answers it through the session while there is one.
    static QCoro::Task<void> runCall(BackendCore &core, QPointer<BackendSession> session, FunctionKind kind,
                                     qint64 requestId, Identity caller, QString path, QJsonObject args);
    void fail(qint64 requestId, const QString &message);
    void protocolError(const QString &message);

    BackendCore &m_core;
    /// Shared with the core's subscriptions, which read it at each evaluation.
    std::shared_ptr<Identity> m_identity;
    QHash<qint64, BackendCore::SubscriptionId> m_subscriptions;
    qsizetype m_subscriptionLimit = std::numeric_limits<qsizetype>::max();
    PartFlow m_partFlow;
    /// The session's messages waiting in the core's calls, and the user they wait as (the one they came as).
    qsizetype m_waiting = 0;
    QString m_waitingAs;
};
