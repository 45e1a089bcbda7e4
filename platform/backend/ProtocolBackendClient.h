#pragma once

#include "platform/backend/BackendClient.h"
#include "platform/backend/BackendConnection.h"
#include "platform/backend/CredentialSource.h"

/// The backend client over the backend protocol: logging in takes a token from the credential source
/// (whose failures reach the caller unchanged) and authenticates the connection with it; calls and
/// subscriptions go over the same connection.
class ProtocolBackendClient : public BackendClient
{
    Q_OBJECT
public:
    ProtocolBackendClient(BackendConnection::ChannelFactory channels, CredentialSource credentials,
                          ConnectionTiming timing = {}, QObject *parent = nullptr);

    QCoro::Task<void> loginFromCache() override;
    QCoro::Task<void> login() override;
    /// Ends the session (subscriptions end, waiting calls fail), then logs out of the credential source.
    QCoro::Task<void> logout() override;

    AsyncStream<QJsonValue> subscribe(const QString &name, const std::optional<QJsonObject> &args) override;
    AsyncStream<ListUpdate> subscribeToUpdates(const QString &name, const std::optional<QJsonObject> &args) override;
    QCoro::Task<void> mutation(const QString &name, const std::optional<QJsonObject> &args) override;
    QCoro::Task<QJsonValue> mutationWithResult(const QString &name, const std::optional<QJsonObject> &args) override;
    QCoro::Task<QJsonValue> action(const QString &name, const std::optional<QJsonObject> &args) override;

    ConnectionState connectionState() const override;

private:
    QCoro::Task<void> authenticateWith(QCoro::Task<QString> token);

    CredentialSource m_credentials;
    BackendConnection m_connection;
};
