#pragma once

#include "app/backend/ConvexArguments.h"
#include "app/backend/ConvexAuthMode.h"

#include <QList>
#include <QMetaObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class BackendClient;
class BackendConnector;
class ConvexService;
struct DocumentResponse;

// The backend gateway as the fixtures make and read it, built where its whole type is known: a fixture that only
// hands the gateway on does not include it, so a change to the gateway recompiles only the tests that use it.

/// A gateway over the connector with the default fetch limit.
std::shared_ptr<ConvexService> makeTestGateway(const QString &deploymentUrl, BackendConnector &connector);
/// A gateway over the connector with this fetch limit.
std::shared_ptr<ConvexService> makeTestGateway(const QString &deploymentUrl, BackendConnector &connector,
                                               std::chrono::milliseconds fetchTimeout);
/// The documents the backend holds for the gateway's user.
QList<DocumentResponse> gatewayDocuments(ConvexService &convex);

// The gateway's own state, switches and signals, and a gateway that refuses chosen writes.

/// Which client serves the gateway's calls.
ConvexAuthMode gatewayAuthMode(const ConvexService &convex);
/// Drops the gateway's clients, as a sign-out does: each is built anew, and logged in, on its next use.
void resetGatewayClients(ConvexService &convex);
/// Calls `changed` whenever the gateway builds or drops a client.
QMetaObject::Connection onGatewayClientsChanged(ConvexService &convex, std::function<void()> changed);
/// Switches the gateway to SSO mode with a provider that gives this token and cannot sign in again.
void useGatewaySsoToken(ConvexService &convex, const QString &token);
/// Whether the mutation of this name with these arguments is refused.
using RefusedWrite = std::function<bool(const QString &name, const ConvexArguments &args)>;
/// A gateway over the connector on which a mutation (with or without a result) that `refused` picks fails with `error` instead of running
/// (std::runtime_error("refused") by default); in a mutateEach one refused argument set stops the whole list
/// before any of it runs.
std::shared_ptr<ConvexService> makeRefusingGateway(const QString &deploymentUrl, BackendConnector &connector,
                                                   RefusedWrite refused, std::exception_ptr error = {});
/// Signs the gateway's sign-in-service client in, as the gateway does before its first call.
void authenticateGateway(ConvexService &convex);
/// The gateway's sign-in-service client, built on first use.
std::shared_ptr<BackendClient> gatewayClerkClient(ConvexService &convex);
/// Whether the gateway has lost its backend connection.
bool gatewayIsOffline(ConvexService &convex);
/// Makes the gateway announce that its connection to the backend was made again.
void announceBackendConnected(ConvexService &convex);
