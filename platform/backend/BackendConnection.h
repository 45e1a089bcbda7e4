#pragma once

#include "platform/AsyncStream.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/ListUpdate.h"
#include "platform/backend/MessageChannel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>

/// The waits of a backend connection; tests shorten them.
struct ConnectionTiming
{
    /// How long opening a channel may take before the attempt counts as failed.
    std::chrono::milliseconds connectTimeout{15000};
    /// The wait before the first reconnection; doubled after each failed attempt up to maxRetryDelay.
    std::chrono::milliseconds firstRetryDelay{500};
    std::chrono::milliseconds maxRetryDelay{30000};
};

/// The client's end of the backend protocol (docs/BACKEND.md) over message channels: it numbers requests,
/// matches answers to waiting calls and feeds subscription streams. It opens a channel when there is
/// something to send. When an open channel is lost, waiting calls fail, subscriptions that delivered a value
/// are kept, and it reconnects (after a growing wait), authenticates with the last accepted token and
/// subscribes again. Failures throw BackendClientError.
class BackendConnection : public QObject
{
    Q_OBJECT
public:
    using ChannelFactory = std::function<MessageChannel *(QObject *parent)>;

    explicit BackendConnection(ChannelFactory channels, ConnectionTiming timing = {}, QObject *parent = nullptr);
    /// Fails waiting calls and subscriptions.
    ~BackendConnection() override;

    /// Sends the token and waits for the backend's answer; an accepted token is used again on reconnect.
    QCoro::Task<void> authenticate(const QString &token);
    /// Forgets the token, closes the channel, fails waiting calls and ends subscriptions normally.
    void reset();

    /// Runs a mutation or an action ("mutation", "action") and gives its result.
    QCoro::Task<QJsonValue> call(const QString &type, const QString &path, const std::optional<QJsonObject> &args);
    /// Follows a query; dropping the stream unsubscribes.
    AsyncStream<QJsonValue> subscribe(const QString &path, const std::optional<QJsonObject> &args);
    /// Follows a query message by message: parts, values and patches as the backend sends them, nothing kept
    /// here. Dropping the stream unsubscribes.
    AsyncStream<ListUpdate> subscribeToUpdates(const QString &path, const std::optional<QJsonObject> &args);

    BackendClient::ConnectionState state() const;

Q_SIGNALS:
    void stateChanged(BackendClient::ConnectionState state);

private:
    struct PendingAuthentication
    {
        QString token;
        std::optional<StreamContinuation<QJsonValue>> waiter; // none for the automatic one of a reconnect
    };
    struct Subscription
    {
        QJsonObject message;
        /// Whole values, the patches applied here; or else the messages as they come.
        std::optional<StreamContinuation<QJsonValue>> values;
        std::optional<StreamContinuation<ListUpdate>> updates;
        bool delivered = false;
        QJsonValue lastValue;       // whole values: what patches of the backend apply to
        bool resubscribe = false;   // kept from a lost channel: subscribe again on the next one
        QJsonArray parts;           // whole values: records of a value or patch still on its way
        bool partsHandedOn = false; // updates: parts of a value or patch not complete yet were handed on

        void finish(std::exception_ptr error = nullptr) const;
    };

    void post(const QJsonObject &message);
    void ensureOpen();
    void channelOpened();
    void channelClosed(const QString &reason);
    void dropChannel();
    void scheduleReconnect();
    void release(qint64 requestId);
    void failWaiting(const QString &message);
    void setState(BackendClient::ConnectionState state);

    void receive(const QJsonObject &message);
    void answerAuthentication(const QJsonObject &message, bool accepted);
    /// A new subscription whose stream gives whole values (QJsonValue) or the messages as they come (ListUpdate).
    template <typename T>
    AsyncStream<T> follow(const QString &path, const std::optional<QJsonObject> &args);
    qint64 addSubscription(const QString &path, const std::optional<QJsonObject> &args, Subscription subscription);
    void deliverValue(qint64 requestId, const QJsonObject &message);
    void deliverWholeValue(Subscription &subscription, const QJsonObject &message, qint64 requestId);
    void deliverUpdate(Subscription &subscription, const QJsonObject &message, qint64 requestId);
    void deliverPart(qint64 requestId, const QJsonObject &message);
    /// Ends the subscription with an error: what the backend sent cannot be made into a value.
    void refuseUpdate(qint64 requestId);
    void deliverResult(qint64 requestId, const QJsonValue &value);
    void deliverError(qint64 requestId, const QString &message);

    ChannelFactory m_channels;
    ConnectionTiming m_timing;
    QPointer<MessageChannel> m_channel;
    BackendClient::ConnectionState m_state = BackendClient::ConnectionState::disconnected;
    QString m_token;
    qint64 m_nextRequestId = 1;
    QList<QJsonObject> m_outbox;
    std::deque<PendingAuthentication> m_authentications;
    std::map<qint64, StreamContinuation<QJsonValue>> m_calls;
    std::map<qint64, Subscription> m_subscriptions;
    QTimer m_connectTimer;
    QTimer m_retryTimer;
    std::chrono::milliseconds m_retryDelay;
};
