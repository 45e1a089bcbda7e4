#include "TestGateway.h"

#include "app/backend/ConvexDocuments.h"
#include "app/backend/ConvexService.h"
#include "support/RunTask.h"

std::shared_ptr<ConvexService> makeTestGateway(const QString &deploymentUrl, BackendConnector &connector)
{
    return std::make_shared<ConvexService>(deploymentUrl, connector);
}

std::shared_ptr<ConvexService> makeTestGateway(const QString &deploymentUrl, BackendConnector &connector,
                                               std::chrono::milliseconds fetchTimeout)
{
    return std::make_shared<ConvexService>(deploymentUrl, connector, fetchTimeout);
}

QList<DocumentResponse> gatewayDocuments(ConvexService &convex)
{
    return runTask(ConvexDocuments::getDocuments(convex));
}

// What the collaboration and window tests do with the gateway itself.

void authenticateGateway(ConvexService &convex)
{
    runTask(convex.ensureClerkAuthenticated());
}

std::shared_ptr<BackendClient> gatewayClerkClient(ConvexService &convex)
{
    return convex.clerkClient();
}

bool gatewayIsOffline(ConvexService &convex)
{
    return convex.isOffline();
}

void announceBackendConnected(ConvexService &convex)
{
    Q_EMIT convex.backendConnected();
}
