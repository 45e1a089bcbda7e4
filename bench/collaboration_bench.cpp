// A shared text of 50,000 words: merging a text received from someone else with a waiting edit (the two in
// paragraphs far apart, an edit overlapping theirs, and a one-letter edit against a change of 500,000 and 2,000,000
// characters), and storing it through documents:updateSharedContent
// on its base version, beside documents:upsertDocument of the same text (the anchor: the owner's own upload).
#include "app/collaboration/TextMerge.h"
#include "bench/Await.h"
#include "bench/Prose.h"
#include "platform/Uuid.h"
#include "server/BackendCore.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
/// About 50,000 words of prose.
QString fiftyThousandWords()
{
    QRandomGenerator random(27);
    return prose(random, 50'000 * 7);
}

void BM_MergeRemoteUpdate(benchmark::State &state)
{
    const QString base = fiftyThousandWords();
    const bool overlapping = state.range(0) == 1;
    QString mine = base;
    mine.insert(base.size() / 10, QStringLiteral("my words "));
    QString theirs = base;
    theirs.insert(overlapping ? base.size() / 10 : base.size() * 9 / 10, QStringLiteral("their words "));
    for (auto _ : state)
        benchmark::DoNotOptimize(mergeThreeWay(base, mine, theirs));
}
BENCHMARK(BM_MergeRemoteUpdate)->ArgName("overlapping")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// A one-letter edit against someone else's change of that many characters (written into the middle of the text).
void BM_MergeAgainstALargeChange(benchmark::State &state)
{
    const QString base = fiftyThousandWords();
    QRandomGenerator random(28);
    QString mine = base;
    mine.insert(base.size() / 10, u'x');
    QString theirs = base;
    theirs.insert(base.size() / 2, prose(random, state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(mergeThreeWay(base, mine, theirs));
}
BENCHMARK(BM_MergeAgainstALargeChange)->ArgName("characters")->Arg(500'000)->Arg(2'000'000)->Unit(benchmark::kMillisecond);

const Identity owner{QStringLiteral("bench-user"), QStringLiteral("bench-user@example.com")};

QJsonObject upsertArgs(const QString &id, const QString &content, double version)
{
    return {{QStringLiteral("id"), id},           {QStringLiteral("title"), QStringLiteral("Bench")},
            {QStringLiteral("content"), content}, {QStringLiteral("folderPath"), QStringLiteral("/")},
            {QStringLiteral("version"), version}, {QStringLiteral("suggestionsDisabled"), false}};
}

/// Each step stores the text with one more word than the step before, so that every write changes it.
void BM_StoreSharedText(benchmark::State &state)
{
    QTemporaryDir folder;
    BackendCore core(folder.path());
    const QString id = Uuid::text(Uuid::random());
    QString text = fiftyThousandWords();
    await(core.call(owner, FunctionKind::mutation, QStringLiteral("documents:upsertDocument"), upsertArgs(id, text, 1)));
    const bool shared = state.range(0) == 1;
    double version = 1;
    for (auto _ : state) {
        text += QStringLiteral(" word");
        if (shared) {
            const QJsonObject args{{QStringLiteral("documentId"), id},
                                   {QStringLiteral("content"), text},
                                   {QStringLiteral("baseVersion"), version},
                                   {QStringLiteral("title"), QStringLiteral("Bench")}};
            version = await(core.call(owner, FunctionKind::mutation, QStringLiteral("documents:updateSharedContent"), args))
                          .toDouble();
        } else {
            version += 1;
            await(core.call(owner, FunctionKind::mutation, QStringLiteral("documents:upsertDocument"),
                            upsertArgs(id, text, version)));
        }
    }
}
BENCHMARK(BM_StoreSharedText)->ArgName("shared")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
