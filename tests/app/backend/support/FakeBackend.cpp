/*
 * Plays a backend for tests: a function call is recorded first and then answered from the script
 * stored under the function's name. Tests write the scripts; the clients read them through result,
 * open and throwIfFailing, which also uses up the counted successes and failures. Logins and
 * mutations with result can be parked as coroutine handles until the test releases them. The
 * clients of one connector share one backend, so its scripts, counters and call list are common to
 * them.
 */
#include "FakeBackend.h"

void FakeBackend::answer(const QString &name, const QJsonValue &value)
{
    m_scripts[name].value = value;
}

void FakeBackend::forgetAnswer(const QString &name)
{
    m_scripts[name].value.reset();
}

void FakeBackend::endWithoutValue(const QString &name)
{
    m_scripts[name].ends = true;
}

void FakeBackend::fail(const QString &name, std::exception_ptr error, int successesFirst)
{
    m_scripts[name].error = error;
    m_scripts[name].successesFirst = successesFirst;
    // A negative count is not lowered, so the error lasts; writing it here also rearms a name
    // whose single failure was already spent.
    m_scripts[name].failuresLeft = -1;
}

void FakeBackend::failOnce(const QString &name, std::exception_ptr error)
{
    fail(name, error);
    // Must come after fail(), which sets the count to -1.
    m_scripts[name].failuresLeft = 1;
}

void FakeBackend::releaseLogins()
{
    // The flag goes down first so that a login started by a resumed coroutine passes the gate. The
    // exchange empties the list before the loop, so resumed code that adds a handle does not
    // change the list being walked.
    holdLogins = false;
    for (const std::coroutine_handle<> handle : std::exchange(m_heldLogins, {}))
        handle.resume();
}

void FakeBackend::releaseResults()
{
    holdResults = false;
    for (const std::coroutine_handle<> handle : std::exchange(m_heldResults, {}))
        handle.resume();
}

QList<BackendCall> FakeBackend::callsOf(const QString &kind) const
{
    QList<BackendCall> found;
    for (const BackendCall &call : calls) {
        if (kind.isEmpty() || call.kind == kind)
            found.append(call);
    }
    return found;
}

QList<BackendCall> FakeBackend::functionCalls() const
{
    QList<BackendCall> found;
    for (const BackendCall &call : calls) {
        if (!call.name.isEmpty())
            found.append(call);
    }
    return found;
}

QList<BackendCall> FakeBackend::logins() const
{
    QList<BackendCall> found;
    for (const BackendCall &call : calls) {
        if (call.name.isEmpty())
            found.append(call);
    }
    return found;
}

std::shared_ptr<FakeSubscription> FakeBackend::lastSubscription() const
{
    return subscriptions.empty() ? nullptr : subscriptions.back();
}

void FakeBackend::record(int client, const QString &kind, const QString &name, const std::optional<QJsonObject> &args)
{
    calls.append(BackendCall{client, kind, name, args});
}

void FakeBackend::throwIfFailing(const QString &name)
{
    const auto script = m_scripts.find(name);
    // A count of 0 means the error is spent; it stays stored but is skipped.
    if (script == m_scripts.end() || !script->error || script->failuresLeft == 0)
        return;
    // With successesFirst at 2, two calls pass and lower it to 0, and the third call is the first
    // to fail.
    if (script->successesFirst > 0) {
        --script->successesFirst;
        return;
    }
    if (script->failuresLeft > 0)
        --script->failuresLeft;
    std::rethrow_exception(script->error);
}

QJsonValue FakeBackend::result(const QString &name)
{
    throwIfFailing(name);
    // A function without a scripted value returns JSON null instead of failing.
    return m_scripts.value(name).value.value_or(QJsonValue());
}

AsyncStream<QJsonValue> FakeBackend::open(const QString &name, const std::optional<QJsonObject> &args)
{
    auto [stream, continuation] = AsyncStream<QJsonValue>::make();
    auto subscription = std::make_shared<FakeSubscription>(FakeSubscription{name, args, continuation});
    // The handler holds the subscription weakly because the subscription owns a copy of the
    // continuation the handler is set on; a strong pointer could keep both alive in a cycle.
    continuation.setOnTermination([weak = std::weak_ptr<FakeSubscription>(subscription)] {
        if (const auto released = weak.lock())
            released->released = true;
    });
    subscriptions.push_back(subscription);
    // The value goes out before the failure check, so a function scripted with both delivers its
    // value and then finishes with the error.
    const Script script = m_scripts.value(name);
    if (script.value)
        continuation.yield(*script.value);
    try {
        throwIfFailing(name);
    } catch (...) {
        continuation.finish(std::current_exception());
    }
    if (script.ends)
        continuation.finish();
    return std::move(stream);
}

FakeBackendClient::FakeBackendClient(std::shared_ptr<FakeBackend> backend, int number, CredentialSource credentials)
    : m_backend(std::move(backend)), m_number(number), m_credentials(std::move(credentials))
{
}

QCoro::Task<void> FakeBackendClient::loginFromCache()
{
    // Recorded ahead of the gate, so a held login already shows in logins(). The error is read
    // after the gate, so a test can still change it while the login waits.
    m_backend->record(m_number, QStringLiteral("loginFromCache"), {}, std::nullopt);
    co_await FakeBackend::LoginGate{m_backend.get()};
    if (m_backend->cachedLoginError)
        std::rethrow_exception(m_backend->cachedLoginError);
    // When the credential source throws, the login fails with that error and no token is recorded.
    if (m_backend->useCredentialSource)
        m_backend->tokens.append(co_await m_credentials.loginFromCache());
}

QCoro::Task<void> FakeBackendClient::login()
{
    m_backend->record(m_number, QStringLiteral("login"), {}, std::nullopt);
    co_await FakeBackend::LoginGate{m_backend.get()};
    if (m_backend->loginError)
        std::rethrow_exception(m_backend->loginError);
    if (m_backend->useCredentialSource)
        m_backend->tokens.append(co_await m_credentials.login());
}

QCoro::Task<void> FakeBackendClient::logout()
{
    // Not recorded, so a logout leaves no trace in calls.
    co_return;
}

AsyncStream<QJsonValue> FakeBackendClient::subscribe(const QString &name, const std::optional<QJsonObject> &args)
{
    m_backend->record(m_number, QStringLiteral("subscribe"), name, args);
    return m_backend->open(name, args);
}

QCoro::Task<void> FakeBackendClient::mutation(const QString &name, const std::optional<QJsonObject> &args)
{
    m_backend->record(m_number, QStringLiteral("mutation"), name, args);
    m_backend->throwIfFailing(name);
    co_return;
}

QCoro::Task<QJsonValue> FakeBackendClient::mutationWithResult(const QString &name,
                                                              const std::optional<QJsonObject> &args)
{
    // Recorded before the gate, so a test can wait for the call to arrive and then choose its
    // answer.
    m_backend->record(m_number, QStringLiteral("mutationWithResult"), name, args);
    co_await FakeBackend::ResultGate{m_backend.get()};
    co_return m_backend->result(name);
}

QCoro::Task<QJsonValue> FakeBackendClient::action(const QString &name, const std::optional<QJsonObject> &args)
{
    m_backend->record(m_number, QStringLiteral("action"), name, args);
    co_return m_backend->result(name);
}

std::unique_ptr<BackendClient> FakeConnector::createClient(const QString &deploymentUrl, CredentialSource credentials)
{
    // The size before the append is the new number: 0 for the first client, 1 for the second,
    // which is also the index of its URL.
    const int number = int(m_backend->deploymentUrls.size());
    m_backend->deploymentUrls.append(deploymentUrl);
    return std::make_unique<FakeBackendClient>(m_backend, number, std::move(credentials));
}
