#pragma once

#include "platform/AsyncStream.h"
#include "platform/backend/ListUpdate.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <optional>

/// A client of the backend bound to one credential source: it logs in (the session token is attached to
/// every later call) and runs backend functions by name ("documents:getDocuments") with named JSON
/// arguments (none: the function gets no argument map). Failures throw BackendClientError.
class BackendClient : public QObject
{
    Q_OBJECT
public:
    enum class ConnectionState { disconnected, connecting, connected };
    Q_ENUM(ConnectionState)

    using QObject::QObject;

    /// Logs in with credentials the source has without asking the user.
    virtual QCoro::Task<void> loginFromCache() = 0;
    /// Logs in; the source may wait for the user.
    virtual QCoro::Task<void> login() = 0;
    virtual QCoro::Task<void> logout() = 0;

    /// Follows a query: its current result first, then every new result, until the stream is dropped
    /// (which releases the subscription) or fails.
    virtual AsyncStream<QJsonValue> subscribe(const QString &name, const std::optional<QJsonObject> &args) = 0;
    /// Follows a query message by message, for a follower that keeps the value itself (a long list of records
    /// is then never held whole as JSON). By default every new result comes whole, as a value.
    virtual AsyncStream<ListUpdate> subscribeToUpdates(const QString &name, const std::optional<QJsonObject> &args);
    virtual QCoro::Task<void> mutation(const QString &name, const std::optional<QJsonObject> &args) = 0;
    virtual QCoro::Task<QJsonValue> mutationWithResult(const QString &name, const std::optional<QJsonObject> &args) = 0;
    virtual QCoro::Task<QJsonValue> action(const QString &name, const std::optional<QJsonObject> &args) = 0;

    virtual ConnectionState connectionState() const = 0;

Q_SIGNALS:
    void connectionStateChanged(BackendClient::ConnectionState state);
};
