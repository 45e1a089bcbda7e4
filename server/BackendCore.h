#pragma once

#include "server/CallQueue.h"
#include "server/FunctionRegistry.h"
#include "server/Identity.h"
#include "server/ListDelivery.h"
#include "server/ReadWorkers.h"
#include "server/SubscriptionUpdate.h"
#include "server/UserQuotas.h"
#include "server/ValueDigest.h"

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

/// How a subscriber takes lists of records (RecordListQuery): in parts of about partBytes of JSON, the first at
/// once and each one after it when ready() says so (always, without it). A subscriber that was not ready calls
/// BackendCore::sendWaitingParts() once it is; until it has the last part, the subscription is not evaluated
/// again.
struct PartFlow
{
    qint64 partBytes = ListDelivery::wholeLists;
    std::function<bool()> ready = {};
};

/// Who follows a subscription: the session whose share it counts in (0: none) and how it takes lists.
struct Subscriber
{
    quint64 session = 0;
    PartFlow flow = {};
};

/// What the subscriptions of one user, and of one session, may hold between their evaluations: their arguments,
/// the digest of each one's last value (ValueDigest, never the value), a list's rows as the subscriber has them
/// and the news on their way. A subscribe past a share fails, and so does a subscription whose new value would take
/// it past one.
struct SubscriptionLimits
{
    /// Queries one user may follow, in all sessions together.
    qsizetype perUser = 2000;
    qint64 keptBytesPerSession = qint64(64) * 1024 * 1024;
    qint64 keptBytesPerUser = qint64(128) * 1024 * 1024;
    /// What all users' subscriptions together may keep.
    qint64 keptBytesOfAll = qint64(512) * 1024 * 1024;
};

/// What one user's reads may take of the server's thread. The stale subscriptions are evaluated by user in turn;
/// a user whose evaluations (and query calls) took more than the burst has his subscriptions evaluated again only
/// as his debt, which falls by the share of the time that passes, comes back under it. One evaluation may read
/// for at most readLimit; past it, it fails.
struct EvaluationBudget
{
    std::chrono::milliseconds burst{250};
    /// The part of the server's time one user's evaluations may take in the long run.
    double share = 0.25;
    std::chrono::milliseconds readLimit{1000};
};

/// The backend: its functions over one database, run as verified users, with live query subscriptions
/// that are evaluated again after every mutation that writes a table they read (a user-scoped table: only the
/// writer's subscriptions).
class BackendCore : public QObject
{
    Q_OBJECT
public:
    using SubscriptionId = quint64;
    using UpdateHandler = std::function<void(const SubscriptionUpdate &)>;
    using ErrorHandler = std::function<void(const QString &message)>;


    /// How often queries that depend on the time (presence) are evaluated again.
    static constexpr std::chrono::milliseconds timeRefreshInterval{5000};
    /// A subscription is evaluated again at most this often, and never sooner than twice its last
    /// evaluation took: a burst of mutations gives one new value, not one per mutation, and writers are not
    /// starved by readers of large results.
    static constexpr std::chrono::milliseconds reevaluationInterval{25};
    /// Stale subscriptions are evaluated in rounds that start no evaluation after this long (the first always
    /// runs); the others wait for the next round, the longest waiting first. Between rounds the event loop serves
    /// calls, so that one user's many or large evaluations do not hold up everyone else's.
    static constexpr std::chrono::milliseconds evaluationRoundBudget{20};

    /// Opens the backend over dataDir ("backend.sqlite", "session-signing.key"). Throws BackendError.
    explicit BackendCore(const QString &dataDir, QObject *parent = nullptr);
    ~BackendCore() override;

    /// Mints a session token for a user, vouching for the user's e-mail address. Not reachable from the network:
    /// the embedded application and the command line use it. Throws BackendError for an invalid address.
    QString issueSessionToken(const QString &subject, const QString &email) const;
    /// The identity of a valid token whose account session, if it names one, is still open.
    std::optional<Identity> verifySessionToken(const QString &token) const;
    /// Tells whether an account session is still open; without it every session counts as open.
    void setSessionCheck(std::function<bool(const QString &sessionId)> isOpen) { m_sessionIsOpen = std::move(isOpen); }
    /// Tells, from memory, whether an account session was signed out while its tokens may still be valid; the
    /// sessions of connections already authenticated check it before each call and delivery.
    void setRevocationCheck(std::function<bool(const QString &sessionId)> isRevoked)
    {
        m_sessionIsRevoked = std::move(isRevoked);
    }
    /// Whether the account session was signed out (false for an empty id and without a check).
    bool isSessionRevoked(const QString &sessionId) const
    {
        return !sessionId.isEmpty() && m_sessionIsRevoked && m_sessionIsRevoked(sessionId);
    }

    /// Runs one function as the caller. The kind must be the function's own. Throws BackendError; a failed
    /// mutation changes nothing. A mutation is answered once it is durably committed, together with the other
    /// mutations that arrived with it (GroupCommit).
    QCoro::Task<QJsonValue> call(Identity caller, FunctionKind kind, QString name, QJsonObject args);

    /// Follows a query: onUpdate gets its current result (on a later turn of the event loop) and every
    /// different result after that, as patches of the result before where they can be; onError ends the
    /// subscription. The identity is read at each evaluation. Throws BackendError, also past the caller's or the
    /// session's share (SubscriptionLimits).
    SubscriptionId subscribe(std::shared_ptr<const Identity> caller, const QString &name, const QJsonObject &args,
                             UpdateHandler onUpdate, ErrorHandler onError, Subscriber subscriber = {});
    void unsubscribe(SubscriptionId id);
    /// Hands over the parts of the subscription's list that wait for its subscriber to be ready.
    void sendWaitingParts(SubscriptionId id);
    /// Evaluates these subscriptions again on the next turn (after their session's identity changed, for
    /// example); the others are left alone.
    void invalidate(const QList<SubscriptionId> &ids);
    /// True while some subscription waits to be evaluated again.
    bool hasPendingEvaluations() const { return !m_stale.isEmpty(); }

    /// The calls of all sessions that wait for this thread, served by user in turn.
    CallQueue &calls() { return m_calls; }
    ServerDatabase &database();
    /// The image storage behind the upload and download routes (files in dataDir/"images").
    ImageStore &images();
    QString dataDir() const;
    /// Where the HTTP routes (uploads, downloads) are served; set by the HTTP front when it listens.
    QUrl httpBaseUrl() const;
    void setHttpBaseUrl(const QUrl &url);
    /// What each user may keep (UserQuotas' defaults unless set).
    const UserQuotas &userQuotas() const { return m_quotas; }
    void setUserQuotas(const UserQuotas &quotas) { m_quotas = quotas; }
    /// Replaces evaluationRoundBudget (tests).
    void setEvaluationRoundBudget(std::chrono::milliseconds budget) { m_roundBudget = budget; }
    /// Replaces EvaluationBudget's defaults.
    void setEvaluationBudget(const EvaluationBudget &budget) { m_budget = budget; }
    /// Replaces the workers of the queries that read off the server's thread (ReadWorkers' defaults unless set);
    /// only while none of them runs.
    void setOffThreadReads(const ReadWorkers::Limits &limits);
    /// What subscriptions may hold (SubscriptionLimits' defaults unless set); for subscriptions made after it.
    void setSubscriptionLimits(const SubscriptionLimits &limits) { m_subscriptionLimits = limits; }

Q_SIGNALS:
    /// A mutation committed and its caller has its answer (for tests and benchmarks).
    void mutated(const QString &name);
    /// Subscriptions of the user to the query are evaluated, all those with the same arguments at once; one read on a
    /// worker has started by then (for tests and benchmarks).
    void evaluated(const QString &user, const QString &name);

private:
    struct Subscription
    {
        std::shared_ptr<const Identity> caller;
        const FunctionSpec *spec;
        QJsonObject args;
        /// The arguments as compact JSON: subscriptions of one user with the same query and text share evaluations.
        QByteArray argumentsText;
        UpdateHandler onUpdate;
        ErrorHandler onError;
        Subscriber subscriber;
        qint64 argumentBytes = 0;
        /// Of a query that is no record list.
        std::optional<ValueDigest> lastDelivered = {};
        /// Of a record list query: the rows as the subscriber has them, and the news on their way to it.
        std::optional<RowRevisions> deliveredRows = {};
        std::optional<ListDelivery> delivery = {};
        bool handingOver = false;
        /// Evaluated on a worker (FunctionSpec::readsOffThread): not again until the value is in.
        bool reading = false;
        qint64 lastEvaluatedMs = -1; // on m_monotonic; -1: never
        qint64 lastDurationMs = 0;
        /// The user it counts for, and what it holds as counted.
        std::optional<QString> countedUser = {};
        qint64 countedBytes = 0;
    };
    struct Usage
    {
        qsizetype subscriptions = 0;
        qint64 bytes = 0;
    };
    /// A user's place in the turns of evaluation and what his evaluations cost (EvaluationBudget).
    struct UserTurn
    {
        quint64 lastServed = 0;
        double debtNs = 0;
        qint64 debtAtNs = 0;
    };
    /// What one evaluation read: a value, or a list's rows.
    struct Evaluation
    {
        QJsonValue value;
        std::optional<RowRevisions> rows;
    };

    const FunctionSpec &function(const QString &name, FunctionKind kind) const;
    QCoro::Task<QJsonValue> runMutation(Identity caller, const FunctionSpec &spec, QJsonObject args);
    void afterCommit(const FunctionSpec &spec, const QString &writer);
    /// Marks the subscriptions that read a written table stale; of a user-scoped table, only the writer's.
    void markStale(const QStringList &writtenTables, const QString &writer);
    bool readsWhatWasWritten(const Subscription &subscription, const QStringList &writtenTables,
                             const QString &writer) const;
    /// When a stale subscription may be evaluated again, on m_monotonic (not before its user's budget allows); none
    /// while its last news are on their way or a worker reads its value.
    std::optional<qint64> dueAtMs(SubscriptionId id) const;
    void scheduleEvaluation();
    void evaluateStale();
    /// The stale subscription due now of the user served longest ago, that user's longest waiting.
    std::optional<SubscriptionId> nextDue(qint64 nowMs) const;
    /// The stale subscriptions of the same user, query and arguments as this one (it too) that may be evaluated.
    QList<SubscriptionId> identicalStale(SubscriptionId id) const;
    /// Evaluates the subscription and the identical ones once, and hands each one the result.
    void evaluate(SubscriptionId id);
    /// Reads the query's value, or with rows its list's rows, within the read limit.
    Evaluation readOnThread(const Identity &caller, const FunctionSpec &spec, const QJsonObject &args, bool rows);
    QCoro::Task<QJsonValue> readOnWorker(Identity caller, const FunctionSpec &spec, QJsonObject args);
    QCoro::Task<void> evaluateOnWorker(QList<SubscriptionId> ids);
    void deliver(SubscriptionId id, const Evaluation &evaluation);
    void deliverValue(SubscriptionId id, Subscription &subscription, const QJsonValue &value);
    void deliverList(SubscriptionId id, Subscription &subscription, RowRevisions rows);
    /// Counts evaluation time against the user's budget.
    void charge(const QString &user, qint64 ns);
    /// When the user's evaluations may go on, on m_monotonic (0: now).
    qint64 userAvailableAtMs(const QString &user) const;
    /// Forgets the users whose evaluations cost nothing any more.
    void forgetPaidTurns();
    /// Hands the subscriber the parts of its list's news for as long as it takes them.
    void handOver(SubscriptionId id);
    void fail(SubscriptionId id, const QString &message);
    /// About what the subscription holds now.
    static qint64 keptBy(const Subscription &subscription);
    /// Counts the subscription as it is now, for its caller (who may have changed) and its session; when it would
    /// pass a share, counts nothing new and gives the refusal's message.
    std::optional<QString> recount(Subscription &subscription);
    void uncount(const Subscription &subscription);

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
    UserQuotas m_quotas;
    std::chrono::milliseconds m_roundBudget = evaluationRoundBudget;
    SubscriptionLimits m_subscriptionLimits;
    QHash<QString, Usage> m_usageOfUser;
    QHash<quint64, qint64> m_bytesOfSession;
    qint64 m_keptBytesOfAll = 0;
    EvaluationBudget m_budget;
    QHash<QString, UserTurn> m_turns;
    quint64 m_turnsGiven = 0;
    std::unique_ptr<ReadWorkers> m_readWorkers;
    CallQueue m_calls{this}; // a child, so that it moves with the core to its thread
    std::function<bool(const QString &sessionId)> m_sessionIsOpen;
    std::function<bool(const QString &sessionId)> m_sessionIsRevoked;
};
