/*
 * Puts login on top of a BackendConnection, which does the protocol work. Both logins start a
 * token task of the credential source and pass it to authenticateWith(), which waits for the token
 * and then for the backend to accept it. Queries, mutations and actions go straight to the
 * connection and do not check for a login first.
 */
#include "platform/backend/ProtocolBackendClient.h"

#include "platform/backend/BackendClientError.h"

#include <QPointer>

namespace {
// Drops the result but still awaits the call, so its exception reaches the caller. The task is
// taken by value to live in this coroutine's frame until it finishes.
QCoro::Task<void> withoutResult(QCoro::Task<QJsonValue> call)
{
    co_await std::move(call);
}
} // namespace

ProtocolBackendClient::ProtocolBackendClient(BackendConnection::ChannelFactory channels, CredentialSource credentials,
                                             ConnectionTiming timing, QObject *parent)
    : BackendClient(parent), m_credentials(std::move(credentials)), m_connection(std::move(channels), timing)
{
    connect(&m_connection, &BackendConnection::stateChanged, this, &BackendClient::connectionStateChanged);
}

QCoro::Task<void> ProtocolBackendClient::loginFromCache()
{
    return authenticateWith(m_credentials.loginFromCache());
}

QCoro::Task<void> ProtocolBackendClient::login()
{
    return authenticateWith(m_credentials.login());
}

QCoro::Task<void> ProtocolBackendClient::logout()
{
    // The session ends before the credential source is asked, so a failing logout there cannot
    // leave the connection authenticated.
    m_connection.reset();
    return m_credentials.logout();
}

QCoro::Task<void> ProtocolBackendClient::authenticateWith(QCoro::Task<QString> token)
{
    // The client may be destroyed while the token is awaited, and the coroutine would then resume
    // with a dangling this. The guarded pointer is therefore taken before the wait and tested
    // after it.
    const QPointer<ProtocolBackendClient> self(this);
    const QString bearer = co_await std::move(token);
    if (!self)
        throw BackendClientError(QStringLiteral("The backend client was closed"));
    co_await self->m_connection.authenticate(bearer);
}

AsyncStream<QJsonValue> ProtocolBackendClient::subscribe(const QString &name, const std::optional<QJsonObject> &args)
{
    return m_connection.subscribe(name, args);
}

AsyncStream<ListUpdate> ProtocolBackendClient::subscribeToUpdates(const QString &name,
                                                                  const std::optional<QJsonObject> &args)
{
    return m_connection.subscribeToUpdates(name, args);
}

QCoro::Task<void> ProtocolBackendClient::mutation(const QString &name, const std::optional<QJsonObject> &args)
{
    return withoutResult(m_connection.call(QStringLiteral("mutation"), name, args));
}

QCoro::Task<QJsonValue> ProtocolBackendClient::mutationWithResult(const QString &name,
                                                                  const std::optional<QJsonObject> &args)
{
    return m_connection.call(QStringLiteral("mutation"), name, args);
}

QCoro::Task<QJsonValue> ProtocolBackendClient::action(const QString &name, const std::optional<QJsonObject> &args)
{
    return m_connection.call(QStringLiteral("action"), name, args);
}

BackendClient::ConnectionState ProtocolBackendClient::connectionState() const
{
    return m_connection.state();
}
