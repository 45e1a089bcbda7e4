/*
 * Builds a new, separate gateway on each call, over the caller's connector.
 */
#include "BenchGateway.h"

#include "app/backend/ConvexService.h"

std::shared_ptr<ConvexService> makeBenchGateway(BackendConnector &connector)
{
    return std::make_shared<ConvexService>(QStringLiteral("local:"), connector);
}
