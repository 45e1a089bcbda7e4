/*
 * Makes ConvexService objects over a given connector and forwards single calls to them, running
 * the asynchronous ones to their end before returning. A subclass puts a test's predicate in front
 * of the mutations and throws before the base class hears of a refused one. Both kinds are handed
 * out as ConvexService pointers, so the code under test treats them alike.
 */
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

namespace {
// Takes the token by value so that it lives in the coroutine's frame and not with the caller.
QCoro::Task<std::optional<QString>> answer(std::optional<QString> token)
{
    co_return token;
}

class RefusingGateway : public ConvexService
{
public:
    // A null error is replaced here because rethrowing a null exception_ptr is undefined.
    RefusingGateway(const QString &deploymentUrl, BackendConnector &connector, RefusedWrite refused,
                    std::exception_ptr error)
        : ConvexService(deploymentUrl, connector)
        , m_refused(std::move(refused))
        , m_error(error ? error : std::make_exception_ptr(std::runtime_error("refused")))
    {
    }

    QCoro::Task<void> mutate(QString name, std::optional<ConvexArguments> args) override
    {
        // The predicate gets an empty argument set when there are no arguments. It has to run
        // before name and args are moved into the base call.
        if (m_refused(name, args.value_or(ConvexArguments())))
            std::rethrow_exception(m_error);
        co_await ConvexService::mutate(std::move(name), std::move(args));
    }

    QCoro::Task<QJsonValue> mutateWithResult(QString name, std::optional<ConvexArguments> args) override
    {
        if (m_refused(name, args.value_or(ConvexArguments())))
            std::rethrow_exception(m_error);
        co_return co_await ConvexService::mutateWithResult(std::move(name), std::move(args));
    }

    QCoro::Task<void> mutateEach(QString name, QList<ConvexArguments> argumentSets) override
    {
        // A loop of its own ahead of the base call: checking each set just before sending it would
        // let the sets in front of a refused one reach the backend. An empty list has nothing to
        // refuse and goes on to the base class.
        for (const ConvexArguments &args : argumentSets)
            if (m_refused(name, args))
                std::rethrow_exception(m_error);
        co_await ConvexService::mutateEach(std::move(name), std::move(argumentSets));
    }

private:
    RefusedWrite m_refused;
    std::exception_ptr m_error;
};
} // namespace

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
    // No context object is given, so the connection lasts until it is disconnected or the gateway
    // is destroyed; what the callback refers to must live as long.
    return QObject::connect(&convex, &ConvexService::clientsChanged, std::move(changed));
}

void useGatewaySsoToken(ConvexService &convex, const QString &token)
{
    // The token is captured by value because the gateway may ask for it after this function has
    // returned. The lambdas call a coroutine and are not coroutines themselves: a coroutine lambda
    // reaches its captures through the lambda object, which may be gone when it resumes.
    convex.configureWorkOSAuth([token] { return answer(token); }, [] { return answer(std::nullopt); });
}

std::shared_ptr<ConvexService> makeRefusingGateway(const QString &deploymentUrl, BackendConnector &connector,
                                                   RefusedWrite refused, std::exception_ptr error)
{
    return std::make_shared<RefusingGateway>(deploymentUrl, connector, std::move(refused), error);
}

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
