#pragma once

#include "platform/AsyncStream.h"
#include "platform/backend/BackendClient.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

/// Gives the logged-in client a live stream subscribes with.
using LiveFeedConnect = std::function<QCoro::Task<std::shared_ptr<BackendClient>>()>;

/// The producing side of one live stream: the subscription it forwards and the ends of the stream it
/// feeds. The consumer dropping the stream stops it, which releases the subscription and the stream.
struct LiveFeed
{
    /// Decodes one backend value and yields what it gives; throws when the value does not decode.
    std::function<void(const QJsonValue &)> forward;
    /// Ends the stream, with an error or normally.
    std::function<void(std::exception_ptr)> finish;
    std::shared_ptr<BackendClient> client;
    std::optional<AsyncStream<QJsonValue>> values;

    /// Releases the subscription and the stream; the feed does nothing more.
    void stop();
    /// True once stopped: nothing may be forwarded or finished any more.
    bool isStopped() const { return !finish; }
};

/// Authenticates, subscribes and forwards every value until the subscription ends or fails, then finishes
/// the stream; an authentication failure finishes it before anything is subscribed.
QCoro::Task<void> runLiveFeed(std::shared_ptr<LiveFeed> feed, LiveFeedConnect connect, QString name,
                              std::optional<QJsonObject> args);

/// A live stream of a query's values; forward turns each backend value into what the stream delivers
/// (it may deliver nothing). Producing starts at once.
template <typename T>
AsyncStream<T> makeLiveStream(LiveFeedConnect connect, QString name, std::optional<QJsonObject> args,
                              std::function<void(const StreamContinuation<T> &, const QJsonValue &)> forward)
{
    auto [stream, continuation] = AsyncStream<T>::make();
    auto feed = std::make_shared<LiveFeed>();
    feed->forward = [continuation, forward](const QJsonValue &value) { forward(continuation, value); };
    feed->finish = [continuation](std::exception_ptr error) { continuation.finish(error); };
    continuation.setOnTermination([weak = std::weak_ptr<LiveFeed>(feed)] {
        if (const auto stopped = weak.lock())
            stopped->stop();
    });
    runLiveFeed(std::move(feed), std::move(connect), std::move(name), std::move(args));
    return std::move(stream);
}
