#pragma once

#include "platform/backend/DefaultBackendConnector.h"

#include <QString>

#include <memory>

class BackendThread;

/// Where the application's backend is: the deployment URL set by the environment (FOLIVO_BACKEND_URL) or
/// the settings ("backendUrl"), or else an embedded backend over the data folder on a thread of its own, reached
/// in-process, with its HTTP routes on a free loopback port. With the embedded backend the application is signed in
/// as its local user until accounts exist.
class BackendEnvironment
{
public:
    /// Reads the configuration and starts the embedded backend when no deployment is set. Throws FolivoError
    /// when the embedded backend cannot start.
    BackendEnvironment();
    /// Stops the embedded backend once it has stored what was handed to it.
    ~BackendEnvironment();

    /// "local:" for the embedded backend, else the configured deployment.
    QString deploymentUrl() const { return m_deploymentUrl; }
    BackendConnector &connector() { return *m_connector; }
    /// The embedded backend; none when a deployment is configured.
    BackendThread *embeddedBackend() const { return m_embedded.get(); }

    /// The user id of the embedded backend's local account.
    static const QString localUserId;

private:
    void signInLocalUser();

    std::unique_ptr<BackendThread> m_embedded;
    std::unique_ptr<DefaultBackendConnector> m_connector;
    QString m_deploymentUrl;
};
