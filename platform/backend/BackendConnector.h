#pragma once

#include "platform/backend/CredentialSource.h"

#include <memory>

class BackendClient;

/// Builds backend clients for a deployment URL: "local:" reaches the embedded backend in-process,
/// "ws://" (loopback only) and "wss://" reach a backend server over a WebSocket, "http://" and "https://"
/// are taken as their WebSocket counterparts.
class BackendConnector
{
public:
    virtual ~BackendConnector() = default;
    virtual std::unique_ptr<BackendClient> createClient(const QString &deploymentUrl, CredentialSource credentials) = 0;
};
