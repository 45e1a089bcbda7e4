/*
 * Runs registered queries, mutations and actions for callers, and keeps subscribed queries current
 * by reading them again after writes. A committed mutation marks the subscriptions that read its
 * tables as stale; one timer then evaluates the stale ones, taking turns between users, and sends
 * what changed through their handlers. Every id in m_stale must also be in m_subscriptions.
 * Reading time on this thread is booked as a debt of the user, which delays that user's next
 * evaluations, while the memory subscriptions keep is counted per user, per session and in all,
 * and ends a subscription that goes past a limit. Handlers may end subscriptions, so ids are
 * looked up again after one has run.
 */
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
#include <QPointer>
#include <QScopeGuard>

#include <limits>

namespace {
// The words fit the sentence that function() builds, as in "x" is a query, not a mutation.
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

// Picks the largest unit that divides the size evenly, so nothing is rounded: 2097152 gives "2
// MiB", 1572864 gives "1536 KiB" and 1500 gives "1500 bytes".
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

// The order of the steps matters: the folder must exist before the files in it are opened, and the
// image store, the seeding and the group commit work on a database that is already open.
BackendCore::BackendCore(const QString &dataDir, QObject *parent)
    : QObject(parent), m_dataDir(dataDir), m_registry(std::make_unique<FunctionRegistry>())
{
    // The folder holds every user's documents, the signing key and the images: its owner alone may enter it.
    if (!Paths::makePrivateFolder(dataDir))
        throw BackendError(QStringLiteral("The data folder %1 could not be created or made private.").arg(dataDir));
    // The registry is filled before the database is opened, because the migrations passed to it
    // come from the registered modules.
    registerBackendModules(*m_registry);
    m_database = std::make_unique<ServerDatabase>(QDir(dataDir).filePath(QStringLiteral("backend.sqlite")),
                                                  m_registry->migrations());
    m_tokens = std::make_unique<TokenIssuer>(QDir(dataDir).filePath(QStringLiteral("session-signing.key")));
    m_images = std::make_unique<ImageStore>(*m_database, QDir(dataDir).filePath(QStringLiteral("images")));
    seedBackendModules(*m_database);
    m_commits = std::make_unique<GroupCommit>(*m_database);
    setOffThreadReads({});
    m_timeRefresh.setInterval(timeRefreshInterval);
    // Some queries change with time alone, with no write to mark them stale, so each tick marks
    // them. The same tick drops paid debts, which keeps m_turns from growing with every user ever
    // served.
    connect(&m_timeRefresh, &QTimer::timeout, this, [this] {
        for (auto it = m_subscriptions.cbegin(); it != m_subscriptions.cend(); ++it) {
            if (it->spec->changesOverTime)
                m_stale.insert(it.key());
        }
        forgetPaidTurns();
        scheduleEvaluation();
    });
    m_timeRefresh.start();
    m_monotonic.start();
    // Fires once for the earliest due subscription; scheduleEvaluation() starts it again as
    // needed.
    m_evaluationTimer.setSingleShot(true);
    connect(&m_evaluationTimer, &QTimer::timeout, this, &BackendCore::evaluateStale);
}

BackendCore::~BackendCore()
{
    // The mutations still waiting fail while everything they might reach is still here; the reads on workers end
    // before the functions they run go.
    m_commits.reset();
    m_readWorkers.reset();
}

void BackendCore::setOffThreadReads(const ReadWorkers::Limits &limits)
{
    // Replaces the workers there were. The path must be that of the database opened in the
    // constructor, or off-thread queries would read other data than the mutations write.
    m_readWorkers = std::make_unique<ReadWorkers>(QDir(m_dataDir).filePath(QStringLiteral("backend.sqlite")), limits);
}

QString BackendCore::issueSessionToken(const QString &subject, const QString &email) const
{
    return m_tokens->issue(subject, email);
}

// The question to m_sessionIsOpen is skipped for a token without a session id and while no such
// check is set; then the token issuer's verdict alone decides.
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

// Finds the function and checks that it is used as what it is, throwing BackendError for an
// unknown name or another kind. The result belongs to the registry: subscriptions keep pointers to
// it and coroutines keep references across their waits, so the registry must outlive both.
const FunctionSpec &BackendCore::function(const QString &name, FunctionKind kind) const
{
    const FunctionSpec *spec = m_registry->find(name);
    if (!spec)
        throw BackendError(QStringLiteral("Unknown function \"%1\"").arg(name));
    if (spec->kind != kind)
        throw BackendError(QStringLiteral("\"%1\" is %2, not %3").arg(name, kindName(spec->kind), kindName(kind)));
    return *spec;
}

// The parameters are taken by value because the coroutine may be suspended long after its caller's
// own variables are gone. Name, kind and arguments are checked before anything runs. A query
// called here does not wait for the user's budget, but its time on this thread adds to the debt
// that holds back the user's subscriptions.
QCoro::Task<QJsonValue> BackendCore::call(Identity caller, FunctionKind kind, QString name, QJsonObject args)
{
    const FunctionSpec &spec = function(name, kind);
    validateArguments(spec, args);
    if (kind == FunctionKind::mutation)
        co_return co_await runMutation(std::move(caller), spec, std::move(args));
    if (kind == FunctionKind::query && spec.readsOffThread)
        co_return co_await readOnWorker(std::move(caller), spec, std::move(args));
    if (kind == FunctionKind::query) {
        const qint64 startedNs = m_monotonic.nsecsElapsed();
        // The guard books the time also when the read throws, so a query that fails or is stopped
        // still costs its user.
        const auto charged = qScopeGuard([&] { charge(caller.subject, m_monotonic.nsecsElapsed() - startedNs); });
        // Passing false asks for the whole value, even of a query that could deliver its list row
        // by row.
        co_return readOnThread(caller, spec, args, false).value;
    }
    // Caller, context and arguments live in this coroutine's frame, so they are there until the
    // action has ended.
    CallContext context{caller, *m_database, *this};
    co_return co_await spec.action(context, args);
}

QCoro::Task<QJsonValue> BackendCore::runMutation(Identity caller, const FunctionSpec &spec, QJsonObject args)
{
    // Both callbacks are locals of this coroutine and so outlast the wait below. Marking
    // subscriptions stale is kept out of the body and passed as the second callback, so that they
    // are read again for committed data.
    const auto body = [this, caller, &spec, args] {
        CallContext context{caller, *m_database, *this};
        return spec.handler(context, args);
    };
    const auto committed = [this, &spec, writer = caller.subject] { afterCommit(spec, writer); };
    co_return co_await m_commits->run(body, committed);
}

void BackendCore::afterCommit(const FunctionSpec &spec, const QString &writer)
{
    // Subscriptions are marked before the signal, so a listener finds them stale already. Nothing
    // is evaluated here; that waits for the timer.
    markStale(spec.writes, writer);
    Q_EMIT mutated(spec.name);
}

// Checks and counts the subscription, then stores it as stale. The first value comes from the
// timer and not from within this call, so the caller knows the id before its handler runs.
BackendCore::SubscriptionId BackendCore::subscribe(std::shared_ptr<const Identity> caller, const QString &name,
                                                   const QJsonObject &args, UpdateHandler onUpdate,
                                                   ErrorHandler onError, Subscriber subscriber)
{
    const FunctionSpec &spec = function(name, FunctionKind::query);
    validateArguments(spec, args);
    // The compact text serves to compare arguments in identicalStale(): a JSON object keeps its
    // keys sorted, so equal arguments give equal text whatever order they were written in.
    Subscription subscription{std::move(caller),
                              &spec,
                              args,
                              QJsonDocument(args).toJson(QJsonDocument::Compact),
                              std::move(onUpdate),
                              std::move(onError),
                              std::move(subscriber)};
    subscription.argumentBytes = subscription.argumentsText.size();
    // Counting comes before the id is given out and the subscription stored, so a refused one
    // leaves nothing behind.
    if (const std::optional<QString> refusal = recount(subscription))
        throw BackendError(*refusal);
    const SubscriptionId id = m_nextId++;
    m_subscriptions.insert(id, std::move(subscription));
    m_stale.insert(id);
    scheduleEvaluation();
    return id;
}

// An unknown id is ignored, so a subscription that has already failed may still be ended by its
// owner.
void BackendCore::unsubscribe(SubscriptionId id)
{
    const auto it = m_subscriptions.constFind(id);
    if (it == m_subscriptions.cend())
        return;
    uncount(*it);
    m_subscriptions.erase(it);
    // Left in m_stale, the id would make nextDue() look up a subscription that is gone.
    m_stale.remove(id);
}

// While a list is on its way, the rows delivered before and those of the new list are both held,
// so both count; the figure falls again once the delivery is complete.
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

// Brings the counts in line with what the subscription keeps now, or returns the reason for
// refusal. All limits are checked before any count changes, so a refusal leaves the old counts in
// place for uncount() to take back.
std::optional<QString> BackendCore::recount(Subscription &subscription)
{
    const QString &user = subscription.caller->subject;
    // True for a subscription not counted yet and for one whose caller has become another user.
    const bool moves = subscription.countedUser != user;
    const qint64 kept = keptBy(subscription);
    const Usage usage = m_usageOfUser.value(user);
    // The old bytes are taken off only if they were counted for this same user. With 100 counted
    // for the user, 40 of them from this subscription, and 50 kept now, the result is 110; if it
    // moves here from another user, it is 150.
    const qint64 ofUser = usage.bytes - (moves ? 0 : subscription.countedBytes) + kept;
    const quint64 session = subscription.subscriber.session;
    // The session stays the same when its user changes, so the old bytes come off in either case.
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
    // Checked only for growth, so a subscription that keeps the same or less is not ended because
    // the total is high.
    if (kept > subscription.countedBytes
        && m_keptBytesOfAll - subscription.countedBytes + kept > m_subscriptionLimits.keptBytesOfAll)
        return QStringLiteral("Subscriptions keep too much: all users' together may keep at most %1")
            .arg(sizeText(m_subscriptionLimits.keptBytesOfAll));
    // The old share must go before countedUser and countedBytes are overwritten below, since
    // uncount() works from them.
    uncount(subscription);
    Usage &counted = m_usageOfUser[user];
    ++counted.subscriptions;
    counted.bytes += kept;
    if (session != 0)
        m_bytesOfSession[session] += kept;
    m_keptBytesOfAll += kept;
    subscription.countedUser = user;
    subscription.countedBytes = kept;
    return std::nullopt;
}

// Takes back what recount() booked. It leaves countedUser set, so the subscription must then be
// counted anew or dropped; a second call would subtract its share twice. One that was never
// counted is skipped.
void BackendCore::uncount(const Subscription &subscription)
{
    if (!subscription.countedUser)
        return;
    m_keptBytesOfAll -= subscription.countedBytes;
    const auto usage = m_usageOfUser.find(*subscription.countedUser);
    if (usage != m_usageOfUser.end()) {
        usage->bytes -= subscription.countedBytes;
        // Entries are removed at zero, so the maps hold no users or sessions whose subscriptions
        // have ended.
        if (--usage->subscriptions == 0)
            m_usageOfUser.erase(usage);
    }
    const quint64 session = subscription.subscriber.session;
    // Session 0 stands for none: recount() books nothing for it.
    if (const auto bytes = m_bytesOfSession.find(session); session != 0 && bytes != m_bytesOfSession.end()) {
        *bytes -= subscription.countedBytes;
        if (*bytes == 0)
            m_bytesOfSession.erase(bytes);
    }
}

// For a subscriber that is ready for more parts. It does nothing when the subscription is gone,
// when no parts wait, or when called from within an update handler, whose own loop goes on
// afterwards.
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

// Marks without reading, and a stale id is held once, so many writes before the next evaluation
// cost one read.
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
    // An empty list on either side says nothing about the tables, so the subscription is read
    // again to be sure.
    if (writtenTables.isEmpty() || reads.isEmpty())
        return true;
    const bool ownWrite = subscription.caller->subject == writer;
    return std::any_of(reads.cbegin(), reads.cend(), [&](const QString &table) {
        // In a table scoped to users, a write concerns the writer's own subscriptions: when A
        // writes to one, B's queries on it stay as they are, while a write to a shared table marks
        // both.
        return writtenTables.contains(table) && (ownWrite || !m_registry->isUserScoped(table));
    });
}

// When the subscription may be read next, on the m_monotonic clock. None means that it waits for a
// delivery or a read to end, not for a time; the code that ends either calls scheduleEvaluation().
std::optional<qint64> BackendCore::dueAtMs(SubscriptionId id) const
{
    const auto it = m_subscriptions.constFind(id);
    if (it == m_subscriptions.cend())
        return 0;
    if (it->delivery || it->reading)
        return std::nullopt; // a patch must follow the news the subscriber does not have in full yet, or the value read
    const qint64 available = userAvailableAtMs(it->caller->subject);
    if (it->lastEvaluatedMs < 0)
        return available;
    // Waiting twice the last duration, counted from the start, keeps a slow query from filling the
    // thread: one that started at 1000 ms and took 400 ms is not due before 1800 ms. For quick
    // ones the fixed interval is the longer wait.
    return std::max(available,
                    it->lastEvaluatedMs + std::max<qint64>(reevaluationInterval.count(), 2 * it->lastDurationMs));
}

// Sets the timer for the earliest due time. It may be called at any time and as often as wanted:
// an overdue subscription gives a delay of 0, and a timer that fires soon enough already is left
// alone.
void BackendCore::scheduleEvaluation()
{
    std::optional<qint64> due;
    for (SubscriptionId id : std::as_const(m_stale)) {
        if (const std::optional<qint64> at = dueAtMs(id))
            due = std::min(due.value_or(*at), *at);
    }
    if (!due)
        return;
    // A user out of budget for long may be due far ahead: the timer wakes at least once a minute.
    const qint64 delay = std::clamp<qint64>(*due - m_monotonic.elapsed(), 0, 60'000);
    if (m_evaluationTimer.isActive() && m_evaluationTimer.remainingTime() <= delay)
        return;
    m_evaluationTimer.start(std::chrono::milliseconds(delay));
}

// Evaluates until nothing is due or the round's time is used up, but at least one subscription, so
// that even a tiny budget makes progress. The rest waits for the next timer event, which lets
// other events in between.
void BackendCore::evaluateStale()
{
    const qint64 startedMs = m_monotonic.elapsed();
    for (bool first = true;; first = false) {
        if (!first && m_monotonic.elapsed() - startedMs >= m_roundBudget.count())
            break;
        const std::optional<SubscriptionId> id = nextDue(m_monotonic.elapsed());
        if (!id)
            break;
        evaluate(*id);
    }
    scheduleEvaluation();
}

std::optional<BackendCore::SubscriptionId> BackendCore::nextDue(qint64 nowMs) const
{
    struct Candidate
    {
        // The defaulted comparison goes through the members in this order, so the user served
        // longest ago comes first, then the earliest due time, then the lowest id. A user with
        // fifty stale queries last served at turn 7 waits behind one last served at turn 5, even
        // if the fifty were due earlier.
        quint64 lastServed;
        qint64 dueMs;
        SubscriptionId id;
        auto operator<=>(const Candidate &) const = default;
    };
    std::optional<Candidate> next;
    for (SubscriptionId id : std::as_const(m_stale)) {
        const std::optional<qint64> at = dueAtMs(id);
        if (!at || *at > nowMs)
            continue;
        const Candidate candidate{m_turns.value(m_subscriptions.constFind(id)->caller->subject).lastServed, *at, id};
        if (!next || candidate < *next)
            next = candidate;
    }
    return next ? std::optional(next->id) : std::nullopt;
}

// Stale subscriptions that one read can serve: same function, same user and e-mail address, same
// arguments. The given id comes first, since evaluateOnWorker() reads by the first.
QList<BackendCore::SubscriptionId> BackendCore::identicalStale(SubscriptionId id) const
{
    const Subscription &subscription = *m_subscriptions.constFind(id);
    const auto same = [&](const Subscription &other) {
        return other.spec == subscription.spec && other.caller->subject == subscription.caller->subject
               && other.caller->email == subscription.caller->email
               && other.argumentsText == subscription.argumentsText;
    };
    QList<SubscriptionId> ids{id};
    for (SubscriptionId other : std::as_const(m_stale)) {
        // The test is whether there is a due time, not whether it has come: a subscription due
        // later joins in, as the read is made anyway, but one with a delivery or read under way
        // does not.
        if (other != id && dueAtMs(other) && same(*m_subscriptions.constFind(other)))
            ids.append(other);
    }
    return ids;
}

void BackendCore::evaluate(SubscriptionId id)
{
    const QList<SubscriptionId> ids = identicalStale(id);
    // The marks go before the read, so a write made during it marks the subscriptions again and is
    // not lost.
    for (SubscriptionId each : ids)
        m_stale.remove(each);
    const Subscription &subscription = m_subscriptions[id];
    // Held on its own because a delivery may end the subscription, while the caller is still
    // needed for the charge afterwards.
    const std::shared_ptr<const Identity> caller = subscription.caller;
    const FunctionSpec &spec = *subscription.spec;
    m_turns[caller->subject].lastServed = ++m_turnsGiven;
    if (spec.readsOffThread) {
        // Runs up to its first wait before returning, so the subscriptions are marked as being
        // read by then; the rest goes on by itself when the worker is done.
        evaluateOnWorker(ids);
        Q_EMIT evaluated(caller->subject, spec.name);
        return;
    }
    Q_EMIT evaluated(caller->subject, spec.name);
    const qint64 startedNs = m_monotonic.nsecsElapsed();
    const qint64 startedMs = m_monotonic.elapsed();
    for (SubscriptionId each : ids)
        m_subscriptions[each].lastEvaluatedMs = startedMs;
    try {
        const Evaluation evaluation = readOnThread(*caller, spec, subscription.args, bool(spec.recordList));
        for (SubscriptionId each : ids)
            deliver(each, evaluation);
    } catch (const BackendError &error) {
        // A subscription that has ended meanwhile does no harm here, as fail() finds nothing to
        // take and no handler to call.
        for (SubscriptionId each : ids)
            fail(each, error.message());
    }
    charge(caller->subject, m_monotonic.nsecsElapsed() - startedNs);
    // The deliveries (patches made and sent) count too; subscribers may have gone meanwhile.
    for (SubscriptionId each : ids) {
        if (const auto after = m_subscriptions.find(each); after != m_subscriptions.end())
            after->lastDurationMs = m_monotonic.elapsed() - startedMs;
    }
}

// Reads either the rows of a list or the whole value, within the budget's time limit. The limit's
// scope lasts to the end of the function, so the check after the read still falls under it.
BackendCore::Evaluation BackendCore::readOnThread(const Identity &caller, const FunctionSpec &spec,
                                                  const QJsonObject &args, bool rows)
{
    CallContext context{caller, *m_database, *this};
    const WorkLimitScope limit(
        *m_database, std::chrono::steady_clock::now() + m_budget.readLimit,
        QStringLiteral("%1 read for too long and was stopped: a query may read for at most %2 ms")
            .arg(spec.name)
            .arg(m_budget.readLimit.count()));
    Evaluation evaluation;
    if (rows)
        evaluation.rows = spec.recordList->rows(context, args);
    else
        evaluation.value = spec.handler(context, args);
    m_database->checkWorkLimit(); // rows cut short by the limit are no result
    return evaluation;
}

QCoro::Task<QJsonValue> BackendCore::readOnWorker(Identity caller, const FunctionSpec &spec, QJsonObject args)
{
    const QString user = caller.subject;
    // Made before the co_await: GCC 12 destroys temporaries of a co_await operand wrongly.
    ReadWorkers::Read read = [this, caller, &spec, args](ServerDatabase &db) {
        CallContext context{caller, db, *this};
        return spec.handler(context, args);
    };
    co_return co_await m_readWorkers->run(user, std::move(read));
}

// The ids are taken by value as they are needed after the wait. Unlike evaluate(), it books no
// debt for the read, but the duration, including any wait for a worker, still spaces out the next
// one.
QCoro::Task<void> BackendCore::evaluateOnWorker(QList<SubscriptionId> ids)
{
    // Tells after the wait whether the core still exists; without it the loop below could touch
    // members of a destroyed object.
    const QPointer<BackendCore> self(this);
    const qint64 startedMs = m_monotonic.elapsed();
    for (SubscriptionId each : ids) {
        // Keeps dueAtMs() from giving a time, so a write during the read leaves the subscription
        // stale but starts no second read beside this one.
        m_subscriptions[each].reading = true;
        m_subscriptions[each].lastEvaluatedMs = startedMs;
    }
    const Subscription &subscription = m_subscriptions[ids.first()];
    // A copy, to compare with whoever the caller is after the read. The reference above must not
    // be used after the wait, since the subscription may be gone.
    const Identity reader = *subscription.caller;
    Evaluation evaluation;
    std::optional<QString> failure;
    try {
        evaluation.value = co_await readOnWorker(reader, *subscription.spec, subscription.args);
    } catch (const BackendError &error) {
        failure = error.message();
    }
    if (!self)
        co_return;
    for (SubscriptionId each : ids) {
        const auto it = m_subscriptions.find(each);
        if (it == m_subscriptions.end())
            continue;
        // Cleared before the check of the caller, or a skipped subscription would count as being
        // read for good and never become due again.
        it->reading = false;
        it->lastDurationMs = m_monotonic.elapsed() - startedMs;
        // A session that became another user's meanwhile gets nothing read for the one before; it is stale already.
        if (it->caller->subject != reader.subject || it->caller->email != reader.email)
            continue;
        if (failure)
            fail(each, *failure);
        else
            deliver(each, evaluation);
    }
    scheduleEvaluation(); // writes made while it read
}

void BackendCore::deliver(SubscriptionId id, const Evaluation &evaluation)
{
    const auto it = m_subscriptions.find(id);
    if (it == m_subscriptions.end())
        return; // ended by the delivery to an identical one
    if (evaluation.rows)
        deliverList(id, *it, *evaluation.rows);
    else
        deliverValue(id, *it, evaluation.value);
}

// The debt is paid off at the budget's share of the time that passes, and new work is added on
// top. With a share of 0.1, a debt of 50 ms and 200 ms gone by, 20 ms are paid; 15 ms of new work
// make it 45 ms. It stops at zero, so idle time earns no credit.
void BackendCore::charge(const QString &user, qint64 ns)
{
    const qint64 nowNs = m_monotonic.nsecsElapsed();
    UserTurn &turn = m_turns[user];
    const double paid = m_budget.share * double(nowNs - turn.debtAtNs);
    turn.debtNs = std::max(0.0, turn.debtNs - paid) + double(ns);
    turn.debtAtNs = nowNs;
}

// The time at which the debt has shrunk to the burst, or 0 if it is no larger already. With a
// share of 0.1, a burst of 100 ms and a debt of 150 ms booked at 1000 ms, the 50 ms too many take
// 500 ms to pay, which gives 1501.
qint64 BackendCore::userAvailableAtMs(const QString &user) const
{
    const auto turn = m_turns.constFind(user);
    const double burstNs = double(std::chrono::nanoseconds(m_budget.burst).count());
    if (turn == m_turns.cend() || turn->debtNs <= burstNs)
        return 0;
    // Without a share a debt is never paid, so the time lies out of reach; half the maximum leaves
    // room for sums made with it.
    if (m_budget.share <= 0)
        return std::numeric_limits<qint64>::max() / 2;
    const double paidAtNs = double(turn->debtAtNs) + (turn->debtNs - burstNs) / m_budget.share;
    // The conversion cuts off fractions, so one is added to keep the timer from waking just before
    // the debt is low enough.
    return qint64(paidAtNs / 1e6) + 1;
}

// Removing an entry also forgets when the user was last served, so that user then takes a turn
// like one not seen before.
void BackendCore::forgetPaidTurns()
{
    const qint64 nowNs = m_monotonic.nsecsElapsed();
    m_turns.removeIf([&](const auto &turn) {
        return turn.value().debtNs <= m_budget.share * double(nowNs - turn.value().debtAtNs);
    });
}

// Sends nothing for an unchanged value, a patch where the last digest yields one, and otherwise
// the whole value. What is kept for comparison is the digest and not the value.
void BackendCore::deliverValue(SubscriptionId id, Subscription &subscription, const QJsonValue &value)
{
    ValueDigest digest = ValueDigest::of(value);
    if (subscription.lastDelivered == digest) {
        if (const std::optional<QString> refusal = recount(subscription)) // the caller may be another user now
            fail(id, *refusal);
        return;
    }
    // The patch must be made before the new digest replaces the old one, from which it starts.
    const std::optional<QJsonObject> patch =
        subscription.lastDelivered ? subscription.lastDelivered->patchTo(value, digest) : std::nullopt;
    subscription.lastDelivered = std::move(digest);
    // Counted before sending, so a subscription over a limit gets the error and not the update.
    if (const std::optional<QString> refusal = recount(subscription))
        return fail(id, *refusal);
    const UpdateHandler onUpdate = subscription.onUpdate; // the handler may end the subscription
    if (patch)
        onUpdate({SubscriptionUpdate::Kind::patch, *patch});
    else
        onUpdate({SubscriptionUpdate::Kind::value, value});
}

// Prepares the whole list the first time and the changes afterwards. dueAtMs() gives no time while
// a delivery is under way, so an unfinished one is not replaced here.
void BackendCore::deliverList(SubscriptionId id, Subscription &subscription, RowRevisions rows)
{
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

// Sends parts for as long as the subscriber takes them. What remains stays in the subscription's
// delivery until sendWaitingParts() comes back for it.
void BackendCore::handOver(SubscriptionId id)
{
    auto it = m_subscriptions.find(id);
    if (it == m_subscriptions.end() || !it->delivery || it->handingOver)
        return;
    // A handler may call sendWaitingParts() from within onUpdate; the flag turns that call away,
    // so parts are not sent nested or out of order.
    it->handingOver = true;
    try {
        // The first part goes at once, as any value would; the ones after it wait until the subscriber is ready.
        while (it != m_subscriptions.end() && it->delivery
               && (!it->delivery->hasBegun() || !it->subscriber.flow.ready || it->subscriber.flow.ready())) {
            CallContext context{*it->caller, *m_database, *this};
            const SubscriptionUpdate update =
                it->delivery->next(*it->spec->recordList, context, it->subscriber.flow.partBytes);
            // The rows become the base for the next patch only when the last part has been made,
            // because until then the subscriber has just a piece of the news.
            if (it->delivery->isComplete()) {
                it->deliveredRows = it->delivery->delivered();
                it->delivery.reset();
            }
            const UpdateHandler onUpdate = it->onUpdate; // the handler may end the subscription
            onUpdate(update);
            // The handler may have added or ended subscriptions, so the old iterator can no longer
            // be trusted.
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
    // The earlier rows are gone now, so the share booked while both lists were held is brought
    // down.
    if (const std::optional<QString> refusal = recount(*it))
        return fail(id, *refusal);
    scheduleEvaluation(); // changes made while the news were on their way
}

// Ends the subscription and then tells its subscriber. It is out of both containers and the counts
// before the handler runs, so the handler may subscribe anew or end the same id.
void BackendCore::fail(SubscriptionId id, const QString &message)
{
    m_stale.remove(id);
    const Subscription failed = m_subscriptions.take(id);
    uncount(failed);
    if (failed.onError)
        failed.onError(message);
}
