// One user's heavy work on the backend beside another user's small calls and updates (anchor: those calls' longest
// wait with nothing else running). A search of one user through
// 10,000 documents of 4 KiB, or through 60 documents of 8 MiB (64 words, and the same with a word of two characters,
// which the index cannot find), with the longest wait of another user's small call meanwhile; and 1,000
// subscriptions of one user to a costly query that finds nothing (a filtered context listing) made stale by his
// writes, with the time another user's own write takes to reach his own subscription. And a burst of 1,000 calls
// of one user through his sessions, with the time another user's single call sent after it waits for its answer.
#include "bench/Await.h"
#include "bench/Prose.h"
#include "platform/Uuid.h"
#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/BackendSession.h"
#include "server/ServerDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <vector>

namespace {
const Identity searcher{QStringLiteral("bench-searcher")};
const Identity other{QStringLiteral("bench-other")};
const QString upsertName = QStringLiteral("documents:upsertDocument");

QJsonObject documentArgs(const QString &id, const QString &content, double version = 1)
{
    return {{QStringLiteral("id"), id},           {QStringLiteral("title"), QStringLiteral("Bench")},
            {QStringLiteral("content"), content}, {QStringLiteral("folderPath"), QStringLiteral("/")},
            {QStringLiteral("version"), version}, {QStringLiteral("suggestionsDisabled"), false}};
}

/// Stores documents of prose for the user, a few at a time.
void seedDocuments(BackendCore &core, const Identity &owner, int count, qsizetype characters)
{
    QRandomGenerator random(7);
    constexpr int together = 50;
    for (int first = 0; first < count; first += together) {
        std::vector<QCoro::Task<QJsonValue>> upserts;
        for (int i = first; i < std::min(count, first + together); ++i)
            upserts.push_back(core.call(owner, FunctionKind::mutation, upsertName,
                                        documentArgs(Uuid::text(Uuid::random()), prose(random, characters))));
        for (QCoro::Task<QJsonValue> &upsert : upserts)
            await(std::move(upsert));
    }
}

/// How long another user's small call waits while the server is busy: a timer due every 5 ms, each firing serving
/// the other user's document list; the longest time from when it was due to its answer is kept.
class CallLatencyProbe
{
public:
    static constexpr std::chrono::milliseconds interval{5};

    explicit CallLatencyProbe(BackendCore &core) : m_core(core) { next(); }

    qint64 longestWaitNs() const { return m_longestNs; }

private:
    void next()
    {
        QElapsedTimer scheduled;
        scheduled.start();
        QTimer::singleShot(interval, Qt::PreciseTimer, &m_context, [this, scheduled] {
            // From when it was due to its answer: the wait for the thread and the call itself.
            await(m_core.call(other, FunctionKind::query, QStringLiteral("documents:getDocuments"), {}));
            m_longestNs = std::max(m_longestNs, scheduled.nsecsElapsed() - std::chrono::nanoseconds(interval).count());
            next();
        });
    }

    BackendCore &m_core;
    QObject m_context;
    qint64 m_longestNs = 0;
};

/// The anchor of the waits below under the machine's load: the longest wait of the other user's calls over a
/// second of nothing else.
void BM_CallWaitAlone(benchmark::State &state)
{
    QTemporaryDir folder;
    BackendCore core(folder.path());
    seedDocuments(core, other, 20, 4096);
    for (auto _ : state) {
        CallLatencyProbe probe(core);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(double(probe.longestWaitNs()) / 1e9);
    }
}
BENCHMARK(BM_CallWaitAlone)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

/// The searched words: so many of the vocabulary and beyond it, the last one of two characters for short:1.
QJsonObject searchWords(int count, bool withShortWord)
{
    QStringList words;
    for (int i = 0; words.size() < count; ++i)
        words.append(i < vocabulary.size() ? vocabulary[i].toLower() : QStringLiteral("absent%1").arg(i));
    if (withShortWord)
        words.last() = QStringLiteral("zq");
    return {{QStringLiteral("words"),
             QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(words)).toJson(QJsonDocument::Compact))}};
}

enum class Corpus { manySmall, fewLarge };

/// documents:searchDocuments of one user (corpus:0 10,000 documents of 4 KiB, corpus:1 60 of 8 MiB; 64 or 4 words,
/// each in nearly every text; short:1 with a word of two characters). The time is the search's; other_call_wait_ms the longest another user's document list
/// waited meanwhile, stopped the number of searches stopped at their time limit.
void BM_SearchBesideAnotherUsersCalls(benchmark::State &state)
{
    const auto corpus = Corpus(state.range(0));
    const bool withShortWord = state.range(1) != 0;
    QTemporaryDir folder;
    BackendCore core(folder.path());
    core.setUserQuotas({.documents = 20'000, .documentBytes = qint64(1) << 30});
    if (corpus == Corpus::manySmall)
        seedDocuments(core, searcher, 10'000, 4096);
    else
        seedDocuments(core, searcher, 60, 8 * 1024 * 1024 * 96 / 100); // within 8 MiB of UTF-8
    seedDocuments(core, other, 20, 4096);
    const QJsonObject words = searchWords(int(state.range(2)), withShortWord);
    qint64 longestWaitNs = 0;
    int stopped = 0;
    for (auto _ : state) {
        CallLatencyProbe probe(core);
        QElapsedTimer searching;
        searching.start();
        try {
            benchmark::DoNotOptimize(
                await(core.call(searcher, FunctionKind::query, QStringLiteral("documents:searchDocuments"), words)));
        } catch (const BackendError &) {
            ++stopped;
        }
        state.SetIterationTime(double(searching.nsecsElapsed()) / 1e9);
        longestWaitNs = std::max(longestWaitNs, probe.longestWaitNs());
    }
    state.counters["other_call_wait_ms"] = double(longestWaitNs) / 1e6;
    state.counters["stopped"] = stopped;
}
BENCHMARK(BM_SearchBesideAnotherUsersCalls)
    ->ArgNames({"corpus", "short", "words"})
    ->ArgsProduct({{int(Corpus::manySmall), int(Corpus::fewLarge)}, {0, 1}, {64, 4}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// Gives the user a context of 100 nodes of the size, none of which holds the words the subscriptions look for.
void seedContext(BackendCore &core, const Identity &owner, qsizetype nodeCharacters)
{
    QRandomGenerator random(11);
    std::vector<QCoro::Task<QJsonValue>> upserts;
    for (int i = 0; i < 100; ++i) {
        upserts.push_back(core.call(owner, FunctionKind::mutation, QStringLiteral("contextNodes:upsertNode"),
                                    {{QStringLiteral("path"), QStringLiteral("/notes/n%1.md").arg(i)},
                                     {QStringLiteral("parentPath"), QStringLiteral("/notes")},
                                     {QStringLiteral("nodeType"), QStringLiteral("document")},
                                     {QStringLiteral("title"), QStringLiteral("Note %1").arg(i)},
                                     {QStringLiteral("content"), prose(random, nodeCharacters)}}));
    }
    for (QCoro::Task<QJsonValue> &upsert : upserts)
        await(std::move(upsert));
}

/// 1,000 subscriptions of one user to contextNodes:listByPrefix with a text found nowhere in his context of 100
/// nodes (nodeKiB each), made stale by a small write of his before each iteration, and the other user's own
/// subscription to his document list. The time is from the other user's write being answered to its delivery to
/// his subscription; heavy_evaluations_per_s tells how often the first user's subscriptions were evaluated.
void BM_OwnUpdateBesideCostlySubscriptions(benchmark::State &state)
{
    const qsizetype nodeCharacters = state.range(0) * 1024;
    QTemporaryDir folder;
    BackendCore core(folder.path());
    const Identity heavy{QStringLiteral("bench-heavy")};
    seedContext(core, heavy, nodeCharacters);
    const auto heavyCaller = std::make_shared<const Identity>(heavy);
    for (int i = 0; i < 1000; ++i) {
        core.subscribe(
            heavyCaller, QStringLiteral("contextNodes:listByPrefix"),
            {{QStringLiteral("pathPrefix"), QStringLiteral("/notes")},
             {QStringLiteral("limit"), 10},
             {QStringLiteral("query"), QStringLiteral("nowhere %1").arg(i)}},
            [](const SubscriptionUpdate &) {}, [](const QString &) {});
    }
    int heavyEvaluations = 0;
    QObject::connect(&core, &BackendCore::evaluated, &core,
                     [&](const QString &user, const QString &) { heavyEvaluations += user == heavy.subject ? 1 : 0; });
    int delivered = 0;
    core.subscribe(
        std::make_shared<const Identity>(other), QStringLiteral("documents:getDocuments"), {},
        [&](const SubscriptionUpdate &) { ++delivered; }, [](const QString &) {});
    const QString ownDocument = Uuid::text(Uuid::random());
    QElapsedTimer running;
    running.start();
    int round = 0;
    for (auto _ : state) {
        await(core.call(heavy, FunctionKind::mutation, QStringLiteral("contextNodes:upsertNode"),
                        {{QStringLiteral("path"), QStringLiteral("/notes/small%1.md").arg(round)},
                         {QStringLiteral("parentPath"), QStringLiteral("/notes")},
                         {QStringLiteral("nodeType"), QStringLiteral("document")},
                         {QStringLiteral("title"), QStringLiteral("Small")},
                         {QStringLiteral("content"), QStringLiteral("a small note")}}));
        ++round;
        const int before = delivered;
        await(core.call(other, FunctionKind::mutation, upsertName,
                        documentArgs(ownDocument, QStringLiteral("version %1").arg(round), round)));
        QElapsedTimer sinceWrite;
        sinceWrite.start();
        while (delivered == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        state.SetIterationTime(double(sinceWrite.nsecsElapsed()) / 1e9);
    }
    state.counters["heavy_evaluations_per_s"] = double(heavyEvaluations) * 1000.0 / double(running.elapsed());
}
BENCHMARK(BM_OwnUpdateBesideCostlySubscriptions)
    ->ArgName("nodeKiB")
    ->Arg(20)
    ->Arg(200)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// A session signed in as the user; counts the answers to its calls.
class CallingSession
{
public:
    CallingSession(BackendCore &core, const Identity &user) : m_session(core)
    {
        QObject::connect(&m_session, &BackendSession::outgoing, [this](const QJsonObject &message) {
            if (message.value(QStringLiteral("type")) == QLatin1String("result")
                || message.value(QStringLiteral("type")) == QLatin1String("error"))
                ++answers;
        });
        m_session.receive(
            {{QStringLiteral("type"), QStringLiteral("authenticate")},
             {QStringLiteral("token"), core.issueSessionToken(user.subject, user.subject + "@example.com")}});
    }

    void upsert(const QString &id, const QString &content, double version)
    {
        m_session.receive({{QStringLiteral("type"), QStringLiteral("mutation")},
                           {QStringLiteral("requestId"), ++m_requests},
                           {QStringLiteral("path"), upsertName},
                           {QStringLiteral("args"), documentArgs(id, content, version)}});
    }

    qint64 answers = 0;

private:
    BackendSession m_session;
    qint64 m_requests = 0;
};

/// A burst of 1,000 calls of one user (document writes of 1 KiB, spread over his 4 sessions) arrives at once,
/// and another user's single write is sent right after it. The time is from that call's sending to its answer;
/// burst_ms is how long the whole burst took to be answered.
void BM_CallBesideABurstOfCalls(benchmark::State &state)
{
    QTemporaryDir folder;
    BackendCore core(folder.path());
    const Identity bursting{QStringLiteral("bench-bursting")};
    std::vector<std::unique_ptr<CallingSession>> burstSessions;
    for (int i = 0; i < 4; ++i)
        burstSessions.push_back(std::make_unique<CallingSession>(core, bursting));
    CallingSession single(core, other);
    QStringList ids;
    for (int i = 0; i < 1000; ++i)
        ids.append(Uuid::text(Uuid::random()));
    const QString ownDocument = Uuid::text(Uuid::random());
    QRandomGenerator random(5);
    const QString content = prose(random, 1024);
    const auto burstAnswers = [&] {
        qint64 total = 0;
        for (const auto &session : burstSessions)
            total += session->answers;
        return total;
    };
    double longestBurstMs = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        const qint64 burstBefore = burstAnswers();
        const qint64 singleBefore = single.answers;
        QElapsedTimer burst;
        burst.start();
        for (int i = 0; i < ids.size(); ++i)
            burstSessions[i % 4]->upsert(ids[i], content, round);
        QElapsedTimer waited;
        waited.start();
        single.upsert(ownDocument, QStringLiteral("version %1").arg(round), round);
        while (single.answers == singleBefore)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        state.SetIterationTime(double(waited.nsecsElapsed()) / 1e9);
        while (burstAnswers() < burstBefore + ids.size())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        longestBurstMs = std::max(longestBurstMs, double(burst.nsecsElapsed()) / 1e6);
    }
    state.counters["burst_ms"] = longestBurstMs;
}
BENCHMARK(BM_CallBesideABurstOfCalls)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
