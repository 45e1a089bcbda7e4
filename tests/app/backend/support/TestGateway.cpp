#include "TestGateway.h"

#include "app/backend/ConvexDocuments.h"
#include "app/backend/ConvexService.h"
#include "platform/backend/BackendClientError.h"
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

// For the application state's tests.

namespace {
/// The real gateway, whose mutations fail while the test says so for their name.
class FailingMutationsGateway : public ConvexService
{
public:
    FailingMutationsGateway(const QString &deploymentUrl, BackendConnector &connector,
                            std::function<bool(const QString &name)> fails)
        : ConvexService(deploymentUrl, connector), m_fails(std::move(fails))
    {
    }

    QCoro::Task<void> mutate(QString name, std::optional<ConvexArguments> args) override
    {
        if (m_fails(name))
            throw BackendClientError("Connection lost");
        co_await ConvexService::mutate(std::move(name), std::move(args));
    }

private:
    std::function<bool(const QString &name)> m_fails;
};
} // namespace

std::shared_ptr<ConvexService> makeFailingMutationsGateway(const QString &deploymentUrl, BackendConnector &connector,
                                                           std::function<bool(const QString &name)> fails)
{
    return std::make_shared<FailingMutationsGateway>(deploymentUrl, connector, std::move(fails));
}

ConvexAuthMode gatewayAuthMode(const ConvexService &convex)
{
    return convex.authMode();
}

void resetGatewayClients(ConvexService &convex)
{
    convex.resetClients();
}

QMetaObject::Connection onGatewayClientsChanged(ConvexService &convex, std::function<void()> changed)
{
    return QObject::connect(&convex, &ConvexService::clientsChanged, std::move(changed));
}
