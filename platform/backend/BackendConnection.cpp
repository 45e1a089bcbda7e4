/*
 * Keeps one message channel to the backend, opened on demand, and matches what comes back to
 * whoever waits for it. Requests go through post(), which sends them on an open connection or
 * queues them until channelOpened() flushes the outbox. Answers enter through receive(): calls and
 * subscriptions are found by request id, logins by their order. When the channel closes, waiting
 * calls and logins fail and are not sent again, while subscriptions that already had a value stay
 * and are asked for anew on the next connection.
 */
#include "platform/backend/BackendConnection.h"

#include "platform/backend/ValuePatch.h"

#include "platform/Log.h"
#include "platform/backend/BackendClientError.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace {
using State = BackendClient::ConnectionState;

std::exception_ptr clientError(const QString &message)
{
    return std::make_exception_ptr(BackendClientError(message));
}

/// The one value a request's stream carries, or the error it ended with.
QCoro::Task<QJsonValue> awaitAnswer(AsyncStream<QJsonValue> answer)
{
    std::optional<QJsonValue> value = co_await answer.next();
    if (!value)
        throw BackendClientError(QStringLiteral("The backend did not answer"));
    co_return std::move(*value);
}

QCoro::Task<void> awaitAcceptance(AsyncStream<QJsonValue> answer)
{
    co_await awaitAnswer(std::move(answer));
}

QJsonObject requestMessage(const QString &type, qint64 requestId, const QString &path,
                           const std::optional<QJsonObject> &args)
{
    QJsonObject message{
        {QStringLiteral("type"), type}, {QStringLiteral("requestId"), requestId}, {QStringLiteral("path"), path}};
    if (args)
        message.insert(QStringLiteral("args"), *args);
    return message;
}

QJsonObject authenticateMessage(const QString &token)
{
    return {{QStringLiteral("type"), QStringLiteral("authenticate")}, {QStringLiteral("token"), token}};
}

QJsonValue valueOf(const QJsonObject &message)
{
    const QJsonValue value = message.value(QLatin1String("value"));
    return value.isUndefined() ? QJsonValue() : value;
}

QString errorTextOf(const QJsonObject &message)
{
    const QString text = message.value(QLatin1String("message")).toString();
    return text.isEmpty() ? QStringLiteral("The backend reported an error") : text;
}
} // namespace

BackendConnection::BackendConnection(ChannelFactory channels, ConnectionTiming timing, QObject *parent)
    : QObject(parent)
    , m_channels(std::move(channels))
    , m_timing(timing)
    , m_retryDelay(timing.firstRetryDelay)
{
    m_connectTimer.setSingleShot(true);
    m_retryTimer.setSingleShot(true);
    // A connection attempt that takes too long ends like a closed channel, so waiting calls fail
    // and a retry is planned.
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { channelClosed(QStringLiteral("timed out")); });
    connect(&m_retryTimer, &QTimer::timeout, this, &BackendConnection::ensureOpen);
}

BackendConnection::~BackendConnection()
{
    dropChannel();
    const QString message = QStringLiteral("The backend client was closed");
    failWaiting(message);
    for (auto &[id, subscription] : m_subscriptions)
        subscription.finish(clientError(message));
}

// The waiter is queued before posting, because answerAuthentication() gives each answer to the
// front of the queue. The token is kept for reconnects only once the backend accepts it.
QCoro::Task<void> BackendConnection::authenticate(const QString &token)
{
    auto [answer, waiter] = AsyncStream<QJsonValue>::make();
    m_authentications.push_back({token, waiter});
    post(authenticateMessage(token));
    return awaitAcceptance(std::move(answer));
}

// Ends the session: waiting calls fail, subscriptions end without an error, and neither token nor
// retry is left to revive it. The next post() opens a new connection.
void BackendConnection::reset()
{
    m_token.clear();
    m_retryTimer.stop();
    dropChannel();
    m_outbox.clear();
    failWaiting(QStringLiteral("The session ended"));
    // Emptying the map first means a termination handler that calls release() cannot erase entries
    // under the loop.
    for (auto &[id, subscription] : std::exchange(m_subscriptions, {}))
        subscription.finish();
    setState(State::disconnected);
}

// Registers the waiter before posting, so that even a connection failing during post() finds it.
// Once a dropped stream has removed its entry, a late result is ignored.
QCoro::Task<QJsonValue> BackendConnection::call(const QString &type, const QString &path,
                                                const std::optional<QJsonObject> &args)
{
    const qint64 requestId = m_nextRequestId++;
    auto [answer, waiter] = AsyncStream<QJsonValue>::make();
    waiter.setOnTermination([self = QPointer(this), requestId] {
        if (self)
            self->m_calls.erase(requestId);
    });
    m_calls.emplace(requestId, waiter);
    post(requestMessage(type, requestId, path, args));
    return awaitAnswer(std::move(answer));
}

AsyncStream<QJsonValue> BackendConnection::subscribe(const QString &path, const std::optional<QJsonObject> &args)
{
    return follow<QJsonValue>(path, args);
}

AsyncStream<ListUpdate> BackendConnection::subscribeToUpdates(const QString &path,
                                                              const std::optional<QJsonObject> &args)
{
    return follow<ListUpdate>(path, args);
}

// Serves two kinds of follower: whole values, which this class patches together itself, and
// updates, which the follower applies. The handler's QPointer lets the stream outlive the
// connection object.
template <typename T>
AsyncStream<T> BackendConnection::follow(const QString &path, const std::optional<QJsonObject> &args)
{
    auto [stream, feed] = AsyncStream<T>::make();
    Subscription subscription;
    if constexpr (std::is_same_v<T, ListUpdate>)
        subscription.updates = feed;
    else
        subscription.values = feed;
    const qint64 requestId = addSubscription(path, args, std::move(subscription));
    feed.setOnTermination([self = QPointer(this), requestId] {
        if (self)
            self->release(requestId);
    });
    return std::move(stream);
}

qint64 BackendConnection::addSubscription(const QString &path, const std::optional<QJsonObject> &args,
                                          Subscription subscription)
{
    const qint64 requestId = m_nextRequestId++;
    subscription.message = requestMessage(QStringLiteral("subscribe"), requestId, path, args);
    // A copy, because post() may fail to connect, and that erases an entry without a value.
    const QJsonObject message = subscription.message;
    m_subscriptions.emplace(requestId, std::move(subscription));
    post(message);
    return requestId;
}

BackendClient::ConnectionState BackendConnection::state() const
{
    return m_state;
}

void BackendConnection::post(const QJsonObject &message)
{
    // Both are tested: after dropChannel() clears m_channel, m_state can still say connected until
    // the closing method changes it.
    if (m_channel && m_state == State::connected) {
        m_channel->send(message);
        return;
    }
    m_outbox.append(message);
    ensureOpen();
}

void BackendConnection::ensureOpen()
{
    // While connecting, a post() only adds to the outbox. During the wait for a retry it connects
    // at once and cancels the wait.
    if (m_channel)
        return;
    m_retryTimer.stop();
    m_channel = m_channels(this);
    connect(m_channel, &MessageChannel::opened, this, &BackendConnection::channelOpened);
    connect(m_channel, &MessageChannel::closed, this, &BackendConnection::channelClosed);
    connect(m_channel, &MessageChannel::received, this, &BackendConnection::receive);
    setState(State::connecting);
    m_connectTimer.start(m_timing.connectTimeout);
    m_channel->open();
}

void BackendConnection::channelOpened()
{
    m_connectTimer.stop();
    m_retryDelay = m_timing.firstRetryDelay;
    // Authentication and the kept subscriptions go before whatever was asked while connecting.
    if (!m_token.isEmpty()) {
        // Goes to the front because it is sent before the logins queued while connecting, so its
        // answer comes first. No caller waits for it.
        m_authentications.push_front({m_token, std::nullopt});
        m_channel->send(authenticateMessage(m_token));
    }
    for (auto &[id, subscription] : m_subscriptions) {
        // Set only for subscriptions kept from an earlier connection; new ones have their
        // subscribe message in the outbox, so neither is sent twice.
        if (std::exchange(subscription.resubscribe, false))
            m_channel->send(subscription.message);
    }
    // A login asked for while connecting goes before the calls queued with it: the backend takes nothing but
    // a login from a connection that has not logged in.
    QList<QJsonObject> outbox = std::exchange(m_outbox, {});
    // Subscribe 4, authenticate, mutation 5 goes out as authenticate, subscribe 4, mutation 5.
    // Stability keeps an unsubscribe behind its subscribe.
    std::stable_partition(outbox.begin(), outbox.end(), [](const QJsonObject &message) {
        return message.value(QLatin1String("type")) == QLatin1String("authenticate");
    });
    for (const QJsonObject &message : std::as_const(outbox))
        m_channel->send(message);
    setState(State::connected);
}

void BackendConnection::channelClosed(const QString &reason)
{
    const bool wasOpen = m_state == State::connected;
    dropChannel();
    m_outbox.clear();
    const QString message = wasOpen ? QStringLiteral("The connection to the backend was lost (%1)").arg(reason)
                                    : QStringLiteral("Cannot connect to the backend (%1)").arg(reason);
    Log::line(QStringLiteral("[Backend] %1").arg(message));
    failWaiting(message);
    for (auto it = m_subscriptions.begin(); it != m_subscriptions.end();) {
        Subscription &subscription = it->second;
        // A follower that has a value sees no error, only a later value. One still waiting for its
        // first is told of the failure now.
        if (subscription.delivered) {
            subscription.resubscribe = true;
            subscription.parts = {}; // the value comes again whole
            if (std::exchange(subscription.partsHandedOn, false))
                subscription.updates->yield(ListUpdate::partsVoid());
            ++it;
        } else {
            subscription.finish(clientError(message));
            it = m_subscriptions.erase(it);
        }
    }
    setState(State::disconnected);
    scheduleReconnect();
}

// Cuts the signals before closing, so that close() cannot come back as channelClosed().
// deleteLater() is needed because this can run inside a signal of the same channel.
void BackendConnection::dropChannel()
{
    m_connectTimer.stop();
    if (!m_channel)
        return;
    MessageChannel *channel = std::exchange(m_channel, nullptr);
    disconnect(channel, nullptr, this, nullptr);
    channel->close();
    channel->deleteLater();
}

// Only subscriptions need a connection kept up; calls open one through post(). With a first delay
// of 1 s and a maximum of 5 s, the waits are 1, 2, 4, 5, 5 s, until channelOpened() resets them.
void BackendConnection::scheduleReconnect()
{
    if (m_subscriptions.empty())
        return;
    m_retryTimer.start(m_retryDelay);
    m_retryDelay = std::min(m_retryDelay * 2, m_timing.maxRetryDelay);
}

// An id already gone means the subscription ended another way, so nothing is sent. Without a
// channel, erasing the entry is enough: it will not be asked for again.
void BackendConnection::release(qint64 requestId)
{
    if (m_subscriptions.erase(requestId) == 0)
        return;
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("unsubscribe")},
                              {QStringLiteral("requestId"), requestId}};
    if (m_channel && m_state == State::connected)
        m_channel->send(message);
    else if (m_channel)
        m_outbox.append(message); // follows its subscribe, still waiting in the outbox
    if (m_subscriptions.empty())
        m_retryTimer.stop();
}

void BackendConnection::failWaiting(const QString &message)
{
    // Both containers are emptied before their waiters fail: a resumed caller may start a new
    // call, which must not change the container under the loop.
    for (auto &[id, call] : std::exchange(m_calls, {}))
        call.finish(clientError(message));
    for (auto &authentication : std::exchange(m_authentications, {})) {
        if (authentication.waiter)
            authentication.waiter->finish(clientError(message));
    }
}

void BackendConnection::setState(BackendClient::ConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void BackendConnection::receive(const QJsonObject &message)
{
    const QString type = message.value(QLatin1String("type")).toString();
    const qint64 requestId = message.value(QLatin1String("requestId")).toInteger();
    if (type == QLatin1String("value"))
        deliverValue(requestId, message);
    else if (type == QLatin1String("valuePart"))
        deliverPart(requestId, message);
    else if (type == QLatin1String("result"))
        deliverResult(requestId, valueOf(message));
    else if (type == QLatin1String("error"))
        deliverError(requestId, errorTextOf(message));
    else if (type == QLatin1String("authenticated"))
        answerAuthentication(message, true);
    else if (type == QLatin1String("authenticationFailed"))
        answerAuthentication(message, false);
    else if (type == QLatin1String("protocolError"))
        Log::line(QStringLiteral("[Backend] The backend could not read a message: %1").arg(errorTextOf(message)));
    else
        Log::line(QStringLiteral("[Backend] Ignored a message of unknown type from the backend"));
}

// Acceptance makes the token the one offered on reconnects. A refused login of a caller leaves the
// earlier token as it was; a refused reconnect clears it, so the next connection does not offer it
// again.
void BackendConnection::answerAuthentication(const QJsonObject &message, bool accepted)
{
    if (m_authentications.empty())
        return;
    PendingAuthentication pending = std::move(m_authentications.front());
    m_authentications.pop_front();
    if (accepted) {
        m_token = pending.token;
        if (pending.waiter) {
            // awaitAnswer() throws when the stream ends without a value, so one is sent although
            // awaitAcceptance() drops it.
            pending.waiter->yield(message.value(QLatin1String("subject")));
            pending.waiter->finish();
        }
        return;
    }
    const QString reason = errorTextOf(message);
    if (!pending.waiter) {
        m_token.clear();
        Log::line(QStringLiteral("[Backend] The backend refused the session on reconnect: %1").arg(reason));
        return;
    }
    pending.waiter->finish(clientError(QStringLiteral("The backend refused the session: %1").arg(reason)));
}

void BackendConnection::deliverValue(qint64 requestId, const QJsonObject &message)
{
    const auto it = m_subscriptions.find(requestId);
    if (it == m_subscriptions.end())
        return; // released while the value was on its way
    Subscription &subscription = it->second;
    if (subscription.updates)
        deliverUpdate(subscription, message, requestId);
    else
        deliverWholeValue(subscription, message, requestId);
}

// A patch is applied to lastValue, once there is one; otherwise the message's value is joined with
// the parts from deliverPart(). The result is the base of the next patch, so an update that does
// not fit ends the subscription.
void BackendConnection::deliverWholeValue(Subscription &subscription, const QJsonObject &message, qint64 requestId)
{
    const QJsonArray parts = std::exchange(subscription.parts, {});
    const QJsonValue patch = message.value(QLatin1String("patch"));
    std::optional<QJsonValue> value;
    if (patch.isObject() && subscription.delivered) {
        const std::optional<QJsonObject> whole = ValuePatch::patchWithParts(parts, patch.toObject());
        if (whole)
            value = ValuePatch::apply(subscription.lastValue, *whole);
    } else {
        value = ValuePatch::withParts(parts, valueOf(message));
    }
    if (!value)
        return refuseUpdate(requestId);
    subscription.delivered = true;
    subscription.lastValue = *value;
    subscription.values->yield(std::move(*value));
}

// Keeps no copy of the value, so only a patch's shape is checked here: changed must be an array,
// order an array or absent. An absent order is passed on as none, distinct from an empty one.
void BackendConnection::deliverUpdate(Subscription &subscription, const QJsonObject &message, qint64 requestId)
{
    const QJsonValue patch = message.value(QLatin1String("patch"));
    ListUpdate update = ListUpdate::wholeValue(valueOf(message));
    if (patch.isObject() && subscription.delivered) {
        const QJsonValue changed = patch[QLatin1String("changed")];
        const QJsonValue order = patch[QLatin1String("order")];
        if (!changed.isArray() || !(order.isUndefined() || order.isArray()))
            return refuseUpdate(requestId);
        update = ListUpdate::patch(changed.toArray(),
                                   order.isArray() ? std::optional<QJsonArray>(order.toArray()) : std::nullopt);
    }
    subscription.delivered = true;
    subscription.partsHandedOn = false;
    subscription.updates->yield(std::move(update));
}

// An updates follower gets each part at once; for a values follower they gather until
// deliverWholeValue() takes them. Parts do not set delivered, so a connection lost before the
// first full value ends the subscription with an error.
void BackendConnection::deliverPart(qint64 requestId, const QJsonObject &message)
{
    const auto it = m_subscriptions.find(requestId);
    if (it == m_subscriptions.end())
        return; // released while the value was on its way
    const QJsonValue records = message.value(QLatin1String("records"));
    if (!records.isArray())
        return refuseUpdate(requestId);
    Subscription &subscription = it->second;
    if (subscription.updates) {
        subscription.partsHandedOn = true;
        subscription.updates->yield(ListUpdate::part(records.toArray()));
        return;
    }
    for (const QJsonValue &record : records.toArray())
        subscription.parts.append(record);
}

// Works on a copy because release() erases the entry; references the callers hold to it are dead
// afterwards, so they return at once. The id must be in the map, or at() throws.
void BackendConnection::refuseUpdate(qint64 requestId)
{
    const Subscription refused = m_subscriptions.at(requestId);
    release(requestId);
    refused.finish(clientError(QStringLiteral("The backend sent an update that does not fit the last value")));
}

void BackendConnection::deliverResult(qint64 requestId, const QJsonValue &value)
{
    // Leaves the map before the caller resumes, who may start another call. An unknown id is
    // ignored.
    const auto node = m_calls.extract(requestId);
    if (node.empty())
        return;
    node.mapped().yield(value);
    node.mapped().finish();
}

void BackendConnection::deliverError(qint64 requestId, const QString &message)
{
    // Calls and subscriptions draw ids from one counter, so an id is in at most one map. An error
    // ends even a subscription that had values, without a retry.
    if (auto call = m_calls.extract(requestId); !call.empty()) {
        call.mapped().finish(clientError(message));
        return;
    }
    if (auto subscription = m_subscriptions.extract(requestId); !subscription.empty())
        subscription.mapped().finish(clientError(message));
}

// follow() sets exactly one of the two streams, so updates is there whenever values is not.
void BackendConnection::Subscription::finish(std::exception_ptr error) const
{
    if (values)
        values->finish(error);
    else
        updates->finish(error);
}
