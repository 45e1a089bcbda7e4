#include "app/backend/LiveFeed.h"

void LiveFeed::stop()
{
    values.reset(); // releases the subscription while its client still lives
    client.reset();
    forward = {};
    finish = {};
}

QCoro::Task<void> runLiveFeed(std::shared_ptr<LiveFeed> feed, LiveFeedConnect connect, QString name,
                              std::optional<QJsonObject> args)
{
    std::exception_ptr failure;
    try {
        const std::shared_ptr<BackendClient> client = co_await connect();
        if (feed->isStopped())
            co_return; // the consumer left during authentication: nothing to subscribe for
        feed->client = client;
        feed->values.emplace(client->subscribe(name, args));
        // Stopping the feed drops the values, which releases the subscription and ends this wait with none.
        while (const std::optional<QJsonValue> value = co_await feed->values->next())
            feed->forward(*value);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!feed->isStopped())
        feed->finish(failure);
}
