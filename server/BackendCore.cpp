#include "server/BackendCore.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "server/BackendError.h"
#include "server/GroupCommit.h"
#include "server/ImageStore.h"
#include "server/ServerDatabase.h"
#include "server/TokenIssuer.h"
#include "server/modules/Modules.h"

#include <QDir>
#include <QJsonDocument>

namespace {
QString kindName(FunctionKind kind)
{
    switch (kind) {
    case FunctionKind::query:
        return QStringLiteral("a query");
    case FunctionKind::mutation:
        return QStringLiteral("a mutation");
    case FunctionKind::action:
        break;
    }
    return QStringLiteral("an action");
}

QString sizeText(qint64 bytes)
{
    if (bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

/// Roughly what a list of rows takes on the heap: each row's entry and its id's text.
qint64 rowsBytes(const RowRevisions &rows)
{
    qint64 bytes = 0;
    for (const RowRevision &row : rows)
        bytes += qint64(sizeof(RowRevision)) + 32 + 2 * qint64(row.id.size());
    return bytes;
}
} // namespace

BackendCore::BackendCore(const QString &dataDir, QObject *parent)
    : QObject(parent), m_dataDir(dataDir), m_registry(std::make_unique<FunctionRegistry>())
{
    // The folder holds every user's documents, the signing key and the images: its owner alone may enter it.
    if (!Paths::makePrivateFolder(dataDir))
        throw BackendError(QStringLiteral("The data folder %1 could not be created or made private.").arg(dataDir));
    registerBackendModules(*m_registry);
    m_database = std::make_unique<ServerDatabase>(QDir(dataDir).filePath(QStringLiteral("backend.sqlite")),
                                                  m_registry->migrations());
    m_tokens = std::make_unique<TokenIssuer>(QDir(dataDir).filePath(QStringLiteral("session-signing.key")));
    m_images = std::make_unique<ImageStore>(*m_database, QDir(dataDir).filePath(QStringLiteral("images")));
    seedBackendModules(*m_database);
    m_commits = std::make_unique<GroupCommit>(*m_database);
    m_timeRefresh.setInterval(timeRefreshInterval);
    connect(&m_timeRefresh, &QTimer::timeout, this, [this] {
        for (auto it = m_subscriptions.cbegin(); it != m_subscriptions.cend(); ++it) {
            if (it->spec->changesOverTime)
                m_stale.insert(it.key());
        }
        scheduleEvaluation();
    });
    m_timeRefresh.start();
    m_monotonic.start();
    m_evaluationTimer.setSingleShot(true);
    connect(&m_evaluationTimer, &QTimer::timeout, this, &BackendCore::evaluateStale);
}

BackendCore::~BackendCore()
{
    // The mutations still waiting fail while everything they might reach is still here.
    m_commits.reset();
}

QString BackendCore::issueSessionToken(const QString &subject, const QString &email) const
{
    return m_tokens->issue(subject, email);
}

std::optional<Identity> BackendCore::verifySessionToken(const QString &token) const
{
    std::optional<Identity> identity = m_tokens->verify(token);
    // A signed-out session's tokens are refused at once, not only when their ten minutes are up.
    if (identity && !identity->sessionId.isEmpty() && m_sessionIsOpen && !m_sessionIsOpen(identity->sessionId))
        return std::nullopt;
    return identity;
}

ServerDatabase &BackendCore::database()
{
    return *m_database;
}

ImageStore &BackendCore::images()
{
    return *m_images;
}

QString BackendCore::dataDir() const
{
    return m_dataDir;
}

QUrl BackendCore::httpBaseUrl() const
{
    return m_httpBaseUrl;
}

void BackendCore::setHttpBaseUrl(const QUrl &url)
{
    m_httpBaseUrl = url;
}

const FunctionSpec &BackendCore::function(const QString &name, FunctionKind kind) const
{
    const FunctionSpec *spec = m_registry->find(name);
    if (!spec)
        throw BackendError(QStringLiteral("Unknown function \"%1\"").arg(name));
    if (spec->kind != kind)
        throw BackendError(QStringLiteral("\"%1\" is %2, not %3").arg(name, kindName(spec->kind), kindName(kind)));
    return *spec;
}

QCoro::Task<QJsonValue> BackendCore::call(Identity caller, FunctionKind kind, QString name, QJsonObject args)
{
    const FunctionSpec &spec = function(name, kind);
    validateArguments(spec, args);
    if (kind == FunctionKind::mutation)
        co_return co_await runMutation(std::move(caller), spec, std::move(args));
    CallContext context{caller, *m_database, *this};
    if (kind == FunctionKind::query)
        co_return spec.handler(context, args);
    co_return co_await spec.action(context, args);
}

QCoro::Task<QJsonValue> BackendCore::runMutation(Identity caller, const FunctionSpec &spec, QJsonObject args)
{
    const auto body = [this, caller, &spec, args] {
        CallContext context{caller, *m_database, *this};
        return spec.handler(context, args);
    };
    const auto committed = [this, &spec, writer = caller.subject] { afterCommit(spec, writer); };
    co_return co_await m_commits->run(body, committed);
}

void BackendCore::afterCommit(const FunctionSpec &spec, const QString &writer)
{
    markStale(spec.writes, writer);
    Q_EMIT mutated(spec.name);
}

BackendCore::SubscriptionId BackendCore::subscribe(std::shared_ptr<const Identity> caller, const QString &name,
                                                   const QJsonObject &args, UpdateHandler onUpdate,
                                                   ErrorHandler onError, Subscriber subscriber)
{
    const FunctionSpec &spec = function(name, FunctionKind::query);
    validateArguments(spec, args);
    Subscription subscription{std::move(caller),    &spec, args, std::move(onUpdate), std::move(onError),
                              std::move(subscriber)};
    subscription.argumentBytes = QJsonDocument(args).toJson(QJsonDocument::Compact).size();
    if (const std::optional<QString> refusal = recount(subscription))
        throw BackendError(*refusal);
    const SubscriptionId id = m_nextId++;
    m_subscriptions.insert(id, std::move(subscription));
    m_stale.insert(id);
    scheduleEvaluation();
    return id;
}

void BackendCore::unsubscribe(SubscriptionId id)
{
    const auto it = m_subscriptions.constFind(id);
    if (it == m_subscriptions.cend())
        return;
    uncount(*it);
    m_subscriptions.erase(it);
    m_stale.remove(id);
}

qint64 BackendCore::keptBy(const Subscription &subscription)
{
    qint64 bytes = qint64(sizeof(Subscription)) + subscription.argumentBytes;
    if (subscription.lastDelivered)
        bytes += subscription.lastDelivered->keptBytes();
    if (subscription.deliveredRows)
        bytes += rowsBytes(*subscription.deliveredRows);
    if (subscription.delivery)
        bytes += rowsBytes(subscription.delivery->delivered());
    return bytes;
}

std::optional<QString> BackendCore::recount(Subscription &subscription)
{
    const QString &user = subscription.caller->subject;
    const bool moves = subscription.countedUser != user;
    const qint64 kept = keptBy(subscription);
    const Usage usage = m_usageOfUser.value(user);
    const qint64 ofUser = usage.bytes - (moves ? 0 : subscription.countedBytes) + kept;
    const quint64 session = subscription.subscriber.session;
    const qint64 ofSession = m_bytesOfSession.value(session) - subscription.countedBytes + kept;
    if (moves && usage.subscriptions >= m_subscriptionLimits.perUser)
        return QStringLiteral("Too many subscriptions: a user may follow at most %1 queries")
            .arg(m_subscriptionLimits.perUser);
    if (session != 0 && ofSession > m_subscriptionLimits.keptBytesPerSession)
        return QStringLiteral("Subscriptions keep too much: a session's may keep at most %1")
            .arg(sizeText(m_subscriptionLimits.keptBytesPerSession));
    if (ofUser > m_subscriptionLimits.keptBytesPerUser)
        return QStringLiteral("Subscriptions keep too much: a user's may keep at most %1")
            .arg(sizeText(m_subscriptionLimits.keptBytesPerUser));
    uncount(subscription);
    Usage &counted = m_usageOfUser[user];
    ++counted.subscriptions;
    counted.bytes += kept;
    if (session != 0)
        m_bytesOfSession[session] += kept;
    subscription.countedUser = user;
    subscription.countedBytes = kept;
    return std::nullopt;
}

void BackendCore::uncount(const Subscription &subscription)
{
    if (!subscription.countedUser)
        return;
    const auto usage = m_usageOfUser.find(*subscription.countedUser);
    if (usage != m_usageOfUser.end()) {
        usage->bytes -= subscription.countedBytes;
        if (--usage->subscriptions == 0)
            m_usageOfUser.erase(usage);
    }
    const quint64 session = subscription.subscriber.session;
    if (const auto bytes = m_bytesOfSession.find(session); session != 0 && bytes != m_bytesOfSession.end()) {
        *bytes -= subscription.countedBytes;
        if (*bytes == 0)
            m_bytesOfSession.erase(bytes);
    }
}

void BackendCore::sendWaitingParts(SubscriptionId id)
{
    handOver(id);
}

void BackendCore::invalidate(const QList<SubscriptionId> &ids)
{
    for (const SubscriptionId id : ids) {
        if (m_subscriptions.contains(id))
            m_stale.insert(id);
    }
    scheduleEvaluation();
}

void BackendCore::markStale(const QStringList &writtenTables, const QString &writer)
{
    for (auto it = m_subscriptions.cbegin(); it != m_subscriptions.cend(); ++it) {
        if (readsWhatWasWritten(*it, writtenTables, writer))
            m_stale.insert(it.key());
    }
    scheduleEvaluation();
}

bool BackendCore::readsWhatWasWritten(const Subscription &subscription, const QStringList &writtenTables,
                                      const QString &writer) const
{
    const QStringList &reads = subscription.spec->reads;
    if (writtenTables.isEmpty() || reads.isEmpty())
        return true;
    const bool ownWrite = subscription.caller->subject == writer;
    return std::any_of(reads.cbegin(), reads.cend(), [&](const QString &table) {
        return writtenTables.contains(table) && (ownWrite || !m_registry->isUserScoped(table));
    });
}

std::optional<qint64> BackendCore::dueAtMs(SubscriptionId id) const
{
    const auto it = m_subscriptions.constFind(id);
    if (it == m_subscriptions.cend() || it->lastEvaluatedMs < 0)
        return 0;
    if (it->delivery)
        return std::nullopt; // a patch must follow the news the subscriber does not have in full yet
    return it->lastEvaluatedMs + std::max<qint64>(reevaluationInterval.count(), 2 * it->lastDurationMs);
}

void BackendCore::scheduleEvaluation()
{
    std::optional<qint64> due;
    for (SubscriptionId id : std::as_const(m_stale)) {
        if (const std::optional<qint64> at = dueAtMs(id))
            due = std::min(due.value_or(*at), *at);
    }
    if (!due)
        return;
    const qint64 delay = std::max<qint64>(0, *due - m_monotonic.elapsed());
    if (m_evaluationTimer.isActive() && m_evaluationTimer.remainingTime() <= delay)
        return;
    m_evaluationTimer.start(std::chrono::milliseconds(delay));
}

void BackendCore::evaluateStale()
{
    const qint64 startedMs = m_monotonic.elapsed();
    QList<std::pair<qint64, SubscriptionId>> due; // by due time, then id: the longest waiting first
    for (SubscriptionId id : std::as_const(m_stale)) {
        if (const std::optional<qint64> at = dueAtMs(id); at && *at <= startedMs)
            due.append({*at, id});
    }
    std::sort(due.begin(), due.end());
    for (qsizetype i = 0; i < due.size(); ++i) {
        if (i > 0 && m_monotonic.elapsed() - startedMs >= m_roundBudget.count())
            break;
        m_stale.remove(due[i].second);
        evaluate(due[i].second);
    }
    scheduleEvaluation();
}

void BackendCore::evaluate(SubscriptionId id)
{
    auto it = m_subscriptions.find(id);
    if (it == m_subscriptions.end())
        return;
    const qint64 startedMs = m_monotonic.elapsed();
    it->lastEvaluatedMs = startedMs;
    try {
        if (it->spec->recordList)
            evaluateList(id, *it);
        else
            evaluateValue(id, *it);
    } catch (const BackendError &error) {
        return fail(id, error.message());
    }
    // The delivery (a patch made and sent) counts too; the subscriber may have gone meanwhile.
    if (const auto after = m_subscriptions.find(id); after != m_subscriptions.end())
        after->lastDurationMs = m_monotonic.elapsed() - startedMs;
}

void BackendCore::evaluateValue(SubscriptionId id, Subscription &subscription)
{
    CallContext context{*subscription.caller, *m_database, *this};
    const QJsonValue value = subscription.spec->handler(context, subscription.args);
    ValueDigest digest = ValueDigest::of(value);
    if (subscription.lastDelivered == digest) {
        if (const std::optional<QString> refusal = recount(subscription)) // the caller may be another user now
            fail(id, *refusal);
        return;
    }
    const std::optional<QJsonObject> patch =
        subscription.lastDelivered ? subscription.lastDelivered->patchTo(value, digest) : std::nullopt;
    subscription.lastDelivered = std::move(digest);
    if (const std::optional<QString> refusal = recount(subscription))
        return fail(id, *refusal);
    const UpdateHandler onUpdate = subscription.onUpdate; // the handler may end the subscription
    if (patch)
        onUpdate({SubscriptionUpdate::Kind::patch, *patch});
    else
        onUpdate({SubscriptionUpdate::Kind::value, value});
}

void BackendCore::evaluateList(SubscriptionId id, Subscription &subscription)
{
    CallContext context{*subscription.caller, *m_database, *this};
    RowRevisions rows = subscription.spec->recordList->rows(context, subscription.args);
    if (!subscription.deliveredRows) {
        subscription.delivery = ListDelivery::wholeList(std::move(rows));
    } else {
        const RowChanges changes = changesBetween(*subscription.deliveredRows, rows);
        if (changes.isEmpty()) {
            if (const std::optional<QString> refusal = recount(subscription)) // the caller may be another user now
                fail(id, *refusal);
            return;
        }
        subscription.delivery = ListDelivery::patch(std::move(rows), changes);
    }
    if (const std::optional<QString> refusal = recount(subscription))
        return fail(id, *refusal);
    handOver(id);
}

void BackendCore::handOver(SubscriptionId id)
{
    auto it = m_subscriptions.find(id);
    if (it == m_subscriptions.end() || !it->delivery || it->handingOver)
        return;
    it->handingOver = true;
    try {
        // The first part goes at once, as any value would; the ones after it wait until the subscriber is ready.
        while (it != m_subscriptions.end() && it->delivery
               && (!it->delivery->hasBegun() || !it->subscriber.flow.ready || it->subscriber.flow.ready())) {
            CallContext context{*it->caller, *m_database, *this};
            const SubscriptionUpdate update =
                it->delivery->next(*it->spec->recordList, context, it->subscriber.flow.partBytes);
            if (it->delivery->isComplete()) {
                it->deliveredRows = it->delivery->delivered();
                it->delivery.reset();
            }
            const UpdateHandler onUpdate = it->onUpdate; // the handler may end the subscription
            onUpdate(update);
            it = m_subscriptions.find(id);
        }
    } catch (const BackendError &error) {
        return fail(id, error.message());
    }
    if (it == m_subscriptions.end())
        return;
    it->handingOver = false;
    if (it->delivery)
        return;
    if (const std::optional<QString> refusal = recount(*it))
        return fail(id, *refusal);
    scheduleEvaluation(); // changes made while the news were on their way
}

void BackendCore::fail(SubscriptionId id, const QString &message)
{
    m_stale.remove(id);
    const Subscription failed = m_subscriptions.take(id);
    uncount(failed);
    if (failed.onError)
        failed.onError(message);
}
