#pragma once

#include "platform/AsyncStream.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/BackendConnector.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

/// One call a fake client received; logins have an empty name.
struct BackendCall
{
    int client = 0; ///< the client's number, in the order the connector built them
    QString kind;   ///< "loginFromCache", "login", "subscribe", "mutation", "mutationWithResult", "action"
    QString name;
    std::optional<QJsonObject> args;
};

/// One subscription a fake client opened; the test feeds it through values.
struct FakeSubscription
{
    QString name;
    std::optional<QJsonObject> args;
    StreamContinuation<QJsonValue> values;
    bool released = false;
};

/// The backend behind the fake clients: records every call of every client and answers as scripted.
/// Subscriptions stay open without a value unless scripted otherwise.
class FakeBackend
{
public:
    /// A subscription of the function delivers this value at once (and stays open); a mutation with
    /// result or an action returns it.
    void answer(const QString &name, const QJsonValue &value);
    /// The function no longer delivers the value it was given to answer.
    void forgetAnswer(const QString &name);
    /// A subscription of the function ends at once without a value.
    void endWithoutValue(const QString &name);
    /// Calls of the function fail with the error (a subscription finishes with it), after the given
    /// number of successful ones.
    void fail(const QString &name, std::exception_ptr error, int successesFirst = 0);
    /// The next call of the function fails with the error; the calls after it answer as scripted.
    void failOnce(const QString &name, std::exception_ptr error);
    /// Resumes the logins held while holdLogins was set.
    void releaseLogins();
    /// Answers the mutations with result held while holdResults was set, in the order they came, as scripted now.
    void releaseResults();

    /// The calls of one kind (all kinds when empty).
    QList<BackendCall> callsOf(const QString &kind = {}) const;
    /// The calls that reached backend functions (logins left out).
    QList<BackendCall> functionCalls() const;
    /// The logins (cached or not) in order.
    QList<BackendCall> logins() const;
    std::shared_ptr<FakeSubscription> lastSubscription() const;

    // Scripted logins.
    std::exception_ptr cachedLoginError;
    std::exception_ptr loginError;
    /// Logins ask the client's credential source for its token (recorded in tokens).
    bool useCredentialSource = false;
    /// Logins wait until releaseLogins().
    bool holdLogins = false;
    /// Mutations with result wait until releaseResults(): a slow backend.
    bool holdResults = false;

    // What happened.
    QList<BackendCall> calls;
    QStringList deploymentUrls; ///< one per client built
    QStringList tokens;
    std::vector<std::shared_ptr<FakeSubscription>> subscriptions;

private:
    friend class FakeBackendClient;
    struct Script
    {
        std::optional<QJsonValue> value;
        bool ends = false;
        std::exception_ptr error;
        int successesFirst = 0;
        /// How many calls fail before the error is spent; none counted while negative.
        int failuresLeft = -1;
    };
    struct LoginGate
    {
        FakeBackend *backend;
        bool await_ready() const noexcept { return !backend->holdLogins; }
        void await_suspend(std::coroutine_handle<> handle) { backend->m_heldLogins.push_back(handle); }
        void await_resume() const noexcept {}
    };

    struct ResultGate
    {
        FakeBackend *backend;
        bool await_ready() const noexcept { return !backend->holdResults; }
        void await_suspend(std::coroutine_handle<> handle) { backend->m_heldResults.push_back(handle); }
        void await_resume() const noexcept {}
    };

    void record(int client, const QString &kind, const QString &name, const std::optional<QJsonObject> &args);
    void throwIfFailing(const QString &name);
    QJsonValue result(const QString &name);
    AsyncStream<QJsonValue> open(const QString &name, const std::optional<QJsonObject> &args);

    QHash<QString, Script> m_scripts;
    std::vector<std::coroutine_handle<>> m_heldLogins;
    std::vector<std::coroutine_handle<>> m_heldResults;
};

/// A backend client that forwards to a FakeBackend.
class FakeBackendClient : public BackendClient
{
public:
    FakeBackendClient(std::shared_ptr<FakeBackend> backend, int number, CredentialSource credentials);

    QCoro::Task<void> loginFromCache() override;
    QCoro::Task<void> login() override;
    QCoro::Task<void> logout() override;
    AsyncStream<QJsonValue> subscribe(const QString &name, const std::optional<QJsonObject> &args) override;
    QCoro::Task<void> mutation(const QString &name, const std::optional<QJsonObject> &args) override;
    QCoro::Task<QJsonValue> mutationWithResult(const QString &name, const std::optional<QJsonObject> &args) override;
    QCoro::Task<QJsonValue> action(const QString &name, const std::optional<QJsonObject> &args) override;
    ConnectionState connectionState() const override { return ConnectionState::connected; }

private:
    std::shared_ptr<FakeBackend> m_backend;
    int m_number;
    CredentialSource m_credentials;
};

/// Builds FakeBackendClients, numbered from 0.
class FakeConnector : public BackendConnector
{
public:
    explicit FakeConnector(std::shared_ptr<FakeBackend> backend) : m_backend(std::move(backend)) {}
    std::unique_ptr<BackendClient> createClient(const QString &deploymentUrl, CredentialSource credentials) override;

private:
    std::shared_ptr<FakeBackend> m_backend;
};
