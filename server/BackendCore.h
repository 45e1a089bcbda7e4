#pragma once

#include "server/FunctionRegistry.h"
#include "server/Identity.h"
#include "server/RecordCache.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class GroupCommit;
class ImageStore;
class ServerDatabase;
class TokenIssuer;

/// The backend: its functions over one database, run as verified users, with live query subscriptions
/// that are evaluated again after every mutation that writes a table they read.
class BackendCore : public QObject
{
    Q_OBJECT
public:
    using SubscriptionId = quint64;
    using ValueHandler = std::function<void(const QJsonValue &)>;
    using ErrorHandler = std::function<void(const QString &message)>;

    /// How often queries that depend on the time (presence) are evaluated again.
    static constexpr std::chrono::milliseconds timeRefreshInterval{5000};
    /// A subscription is evaluated again at most this often, and never sooner than twice its last
    /// evaluation took: a burst of mutations gives one new value, not one per mutation, and writers are not
    /// starved by readers of large results.
    static constexpr std::chrono::milliseconds reevaluationInterval{25};

    /// Opens the backend over dataDir ("backend.sqlite", "session-signing.key"). Throws BackendError.
    explicit BackendCore(const QString &dataDir, QObject *parent = nullptr);
    ~BackendCore() override;

    /// Mints a session token for a user, vouching for the user's e-mail address. Not reachable from the network:
    /// the embedded application and the command line use it. Throws BackendError for an invalid address.
    QString issueSessionToken(const QString &subject, const QString &email) const;
    std::optional<Identity> verifySessionToken(const QString &token) const;

    /// Runs one function as the caller. The kind must be the function's own. Throws BackendError; a failed
    /// mutation changes nothing. A mutation is answered once it is durably committed, together with the other
    /// mutations that arrived with it (GroupCommit).
    QCoro::Task<QJsonValue> call(Identity caller, FunctionKind kind, QString name, QJsonObject args);

    /// Follows a query: onValue gets its current result (on a later turn of the event loop) and every
    /// different result after that; onError ends the subscription. The identity is read at each evaluation.
    SubscriptionId subscribe(std::shared_ptr<const Identity> caller, const QString &name, const QJsonObject &args,
                             ValueHandler onValue, ErrorHandler onError);
    void unsubscribe(SubscriptionId id);
    /// Evaluates every subscription again on the next turn (after a change of identity, for example).
    void invalidateAll();
    /// True while some subscription waits to be evaluated again.
    bool hasPendingEvaluations() const { return !m_stale.isEmpty(); }

    ServerDatabase &database();
    /// Records of large lists already read as JSON.
    RecordCache &recordCache() { return m_recordCache; }
    /// The image storage behind the upload and download routes (files in dataDir/"images").
    ImageStore &images();
    QString dataDir() const;
    /// Where the HTTP routes (uploads, downloads) are served; set by the HTTP front when it listens.
    QUrl httpBaseUrl() const;
    void setHttpBaseUrl(const QUrl &url);

Q_SIGNALS:
    /// A mutation committed and its caller has its answer (for tests and benchmarks).
    void mutated(const QString &name);

private:
    struct Subscription
    {
        std::shared_ptr<const Identity> caller;
        const FunctionSpec *spec;
        QJsonObject args;
        ValueHandler onValue;
        ErrorHandler onError;
        std::optional<QJsonValue> lastDelivered;
        qint64 lastEvaluatedMs = -1; // on m_monotonic; -1: never
        qint64 lastDurationMs = 0;
    };

    const FunctionSpec &function(const QString &name, FunctionKind kind) const;
    QCoro::Task<QJsonValue> runMutation(Identity caller, const FunctionSpec &spec, QJsonObject args);
    void afterCommit(const FunctionSpec &spec);
    void markStale(const QStringList &writtenTables);
    /// When a stale subscription may be evaluated again, on m_monotonic.
    qint64 dueAtMs(SubscriptionId id) const;
    void scheduleEvaluation();
    void evaluateStale();
    void evaluate(SubscriptionId id);

    QString m_dataDir;
    std::unique_ptr<FunctionRegistry> m_registry;
    std::unique_ptr<ServerDatabase> m_database;
    std::unique_ptr<TokenIssuer> m_tokens;
    std::unique_ptr<ImageStore> m_images;
    std::unique_ptr<GroupCommit> m_commits;
    QHash<SubscriptionId, Subscription> m_subscriptions;
    QSet<SubscriptionId> m_stale;
    SubscriptionId m_nextId = 1;
    QTimer m_evaluationTimer;
    QElapsedTimer m_monotonic;
    QTimer m_timeRefresh;
    QUrl m_httpBaseUrl;
    RecordCache m_recordCache;
};
