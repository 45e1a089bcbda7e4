#pragma once

#include "app/backend/DecodedList.h"
#include "platform/AsyncStream.h"
#include "platform/backend/BackendClient.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

/// Gives the logged-in client a live stream subscribes with.
using LiveFeedConnect = std::function<QCoro::Task<std::shared_ptr<BackendClient>>()>;

/// The producing side of one live stream: the subscription it forwards and the ends of the stream it
/// feeds. The consumer dropping the stream stops it, which releases the subscription and the stream. Message
/// is what the subscription gives: whole values (QJsonValue) or the backend's messages (ListUpdate).
template <typename Message>
struct LiveFeed
{
    /// Decodes one message of the subscription and yields what it gives; throws when it does not decode.
    std::function<void(const Message &)> forward;
    /// Ends the stream, with an error or normally.
    std::function<void(std::exception_ptr)> finish;
    std::shared_ptr<BackendClient> client;
    std::optional<AsyncStream<Message>> messages;

    /// Releases the subscription and the stream; the feed does nothing more.
    void stop()
    {
        messages.reset(); // releases the subscription while its client still lives
        client.reset();
        forward = {};
        finish = {};
    }
    /// True once stopped: nothing may be forwarded or finished any more.
    bool isStopped() const { return !finish; }

    AsyncStream<Message> subscribe(const QString &name, const std::optional<QJsonObject> &args)
    {
        if constexpr (std::is_same_v<Message, ListUpdate>)
            return client->subscribeToUpdates(name, args);
        else
            return client->subscribe(name, args);
    }
};

/// Authenticates, subscribes and forwards every message until the subscription ends or fails, then finishes
/// the stream; an authentication failure finishes it before anything is subscribed.
template <typename Message>
QCoro::Task<void> runLiveFeed(std::shared_ptr<LiveFeed<Message>> feed, LiveFeedConnect connect, QString name,
                              std::optional<QJsonObject> args)
{
    std::exception_ptr failure;
    try {
        const std::shared_ptr<BackendClient> client = co_await connect();
        if (feed->isStopped())
            co_return; // the consumer left during authentication: nothing to subscribe for
        feed->client = client;
        feed->messages.emplace(feed->subscribe(name, args));
        // Stopping the feed drops the messages, which releases the subscription and ends this wait with none.
        while (const std::optional<Message> message = co_await feed->messages->next())
            feed->forward(*message);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!feed->isStopped())
        feed->finish(failure);
}

/// A live stream of a query's values; forward turns each message of the subscription into what the stream
/// delivers (it may deliver nothing). Producing starts at once.
template <typename T, typename Message = QJsonValue>
AsyncStream<T>
makeLiveStream(LiveFeedConnect connect, QString name, std::optional<QJsonObject> args,
               std::type_identity_t<std::function<void(const StreamContinuation<T> &, const Message &)>> forward)
{
    auto [stream, continuation] = AsyncStream<T>::make();
    auto feed = std::make_shared<LiveFeed<Message>>();
    feed->forward = [continuation, forward](const Message &message) { forward(continuation, message); };
    feed->finish = [continuation](std::exception_ptr error) { continuation.finish(error); };
    continuation.setOnTermination([weak = std::weak_ptr<LiveFeed<Message>>(feed)] {
        if (const auto stopped = weak.lock())
            stopped->stop();
    });
    runLiveFeed(std::move(feed), std::move(connect), std::move(name), std::move(args));
    return std::move(stream);
}

/// A live stream of a query whose value is a list of records: each delivery is the whole list, decoded as
/// its records arrive and kept decoded between deliveries (see DecodedList).
template <typename T>
AsyncStream<QList<T>> makeLiveListStream(LiveFeedConnect connect, QString name, std::optional<QJsonObject> args)
{
    auto list = std::make_shared<DecodedList<T>>();
    return makeLiveStream<QList<T>, ListUpdate>(
        std::move(connect), std::move(name), std::move(args),
        [list](const StreamContinuation<QList<T>> &out, const ListUpdate &update) {
            if (std::optional<QList<T>> records = list->take(update))
                out.yield(std::move(*records));
        });
}
