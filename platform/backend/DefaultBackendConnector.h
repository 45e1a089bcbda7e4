#pragma once

#include "platform/backend/BackendConnector.h"

class LocalBackendEndpoint;

/// Builds protocol clients: "local:" over in-process channels of the embedded backend, every other address
/// over a WebSocket (refused on first use when it is not one WebSocketChannel may reach).
class DefaultBackendConnector : public BackendConnector
{
public:
    /// local serves "local:" (none: there is no embedded backend); it must outlive the clients.
    explicit DefaultBackendConnector(LocalBackendEndpoint *local = nullptr);

    /// Throws BackendClientError for "local:" without an embedded backend.
    std::unique_ptr<BackendClient> createClient(const QString &deploymentUrl, CredentialSource credentials) override;

private:
    LocalBackendEndpoint *m_local;
};
