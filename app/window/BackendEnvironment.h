#pragma once

#include "platform/backend/DefaultBackendConnector.h"

#include <QString>

#include <memory>

class BackendServer;

/// Where the application's backend is: the deployment URL set by the environment (FOLIVO_BACKEND_URL) or
/// the settings ("backendUrl"), or else an embedded backend over the data folder, reached in-process, with
/// its HTTP routes on a free loopback port. With the embedded backend the application is signed in as its
/// local user until accounts exist.
class BackendEnvironment
{
public:
    /// Reads the configuration and starts the embedded backend when no deployment is set. Throws FolivoError
    /// when the embedded backend cannot start.
    BackendEnvironment();
    ~BackendEnvironment();

    /// "local:" for the embedded backend, else the configured deployment.
    QString deploymentUrl() const { return m_deploymentUrl; }
    BackendConnector &connector() { return *m_connector; }
    /// The embedded backend; none when a deployment is configured.
    BackendServer *embeddedServer() const { return m_server.get(); }

    /// The user id of the embedded backend's local account.
    static const QString localUserId;

private:
    void signInLocalUser();

    std::unique_ptr<BackendServer> m_server;
    std::unique_ptr<DefaultBackendConnector> m_connector;
    QString m_deploymentUrl;
};
