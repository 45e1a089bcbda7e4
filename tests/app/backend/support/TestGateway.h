#pragma once

#include "app/backend/ConvexAuthMode.h"
#include "app/backend/DocumentResponses.h"

#include <QList>
#include <QString>

#include <QMetaObject>

#include <chrono>
#include <functional>
#include <memory>

class BackendConnector;
class ConvexService;

// The backend gateway as the fixtures make and read it, built where its whole type is known: a fixture that only
// hands the gateway on does not include it, so a change to the gateway recompiles only the tests that use it.

/// A gateway over the connector with the default fetch limit.
std::shared_ptr<ConvexService> makeTestGateway(const QString &deploymentUrl, BackendConnector &connector);
/// A gateway over the connector with this fetch limit.
std::shared_ptr<ConvexService> makeTestGateway(const QString &deploymentUrl, BackendConnector &connector,
                                               std::chrono::milliseconds fetchTimeout);
/// The documents the backend holds for the gateway's user.
QList<DocumentResponse> gatewayDocuments(ConvexService &convex);

// For the application state's tests: the gateway's own state and signals, and a gateway whose mutations fail.

/// A gateway over the connector whose mutations fail, as over a lost connection, while `fails` says so for their
/// name; the others run as usual.
std::shared_ptr<ConvexService> makeFailingMutationsGateway(const QString &deploymentUrl, BackendConnector &connector,
                                                           std::function<bool(const QString &name)> fails);
/// Which client serves the gateway's calls.
ConvexAuthMode gatewayAuthMode(const ConvexService &convex);
/// Drops the gateway's clients, as a sign-out does.
void resetGatewayClients(ConvexService &convex);
/// Calls `changed` whenever the gateway builds or drops a client.
QMetaObject::Connection onGatewayClientsChanged(ConvexService &convex, std::function<void()> changed);
