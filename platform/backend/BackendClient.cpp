#include "platform/backend/BackendClient.h"

#include <memory>

namespace {
using Values = std::optional<AsyncStream<QJsonValue>>;

/// Hands on every result as a whole value until the results end; dropping the updates drops the results,
/// which ends the wait with none.
QCoro::Task<void> forwardWholeValues(std::shared_ptr<Values> values, StreamContinuation<ListUpdate> updates)
{
    std::exception_ptr failure;
    try {
        while (*values) {
            std::optional<QJsonValue> value = co_await (*values)->next();
            if (!value)
                break;
            updates.yield(ListUpdate::wholeValue(std::move(*value)));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    updates.finish(failure);
}
} // namespace

AsyncStream<ListUpdate> BackendClient::subscribeToUpdates(const QString &name, const std::optional<QJsonObject> &args)
{
    auto [updates, feed] = AsyncStream<ListUpdate>::make();
    auto values = std::make_shared<Values>(subscribe(name, args));
    feed.setOnTermination([values] { values->reset(); });
    forwardWholeValues(values, feed);
    return std::move(updates);
}
