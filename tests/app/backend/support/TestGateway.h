#pragma once

#include "app/backend/DocumentResponses.h"

#include <QList>
#include <QString>

#include <chrono>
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

// What the collaboration and window tests do with the gateway itself: sign it in, reach its client, see and
// announce its connection.

class BackendClient;

/// Signs the gateway's sign-in-service client in, as the gateway does before its first call.
void authenticateGateway(ConvexService &convex);
/// The gateway's sign-in-service client, built on first use.
std::shared_ptr<BackendClient> gatewayClerkClient(ConvexService &convex);
/// Whether the gateway has lost its backend connection.
bool gatewayIsOffline(ConvexService &convex);
/// Makes the gateway announce that its connection to the backend was made again.
void announceBackendConnected(ConvexService &convex);
