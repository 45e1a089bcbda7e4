// The personal context engine: the local style measurements of a 50,000-word text beside one ICU word-break pass
// over the same text (their anchor: the measurements make a word pass, a sentence pass and the tagging), the load
// of Debian's WordNet data for the noun and name tags, and the context shell's `find /` over 1,000 nodes of the
// embedded backend.
#include "bench/Await.h"
#include "bench/Prose.h"
#include "bench/support/BenchGateway.h"

#include "app/context/ContextFilesystemService.h"
#include "app/context/StyleAnalysis.h"
#include "app/context/WordNetLexicon.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "server/BackendServer.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unicode/ubrk.h>

#include <memory>

namespace {

// The seeded nodes, the issued token and the sign-in all use this one subject, so the shell lists
// the nodes that seed() wrote.
const QString user = QStringLiteral("bench-user");

/// 50,000 words of prose in sentences of 5 to 29 words, some of them capitalised.
const QString &fiftyThousandWords()
{
    // Built once, on the first call, and kept: the library may run a benchmark function several
    // times while it settles the iteration count, and both text benchmarks must read the same
    // words.
    static const QString text = [] {
        // The fixed seed gives the same text in every run, which keeps timings comparable.
        QRandomGenerator random(7);
        QString result;
        int inSentence = 0;
        int sentenceLength = 5 + random.bounded(25);
        for (int i = 0; i < 50'000; ++i) {
            QString word = vocabulary[random.bounded(int(vocabulary.size()))];
            // The second draw happens only inside a sentence, since a first word is capitalised
            // anyway. Reordering the two tests would shift the random sequence and so change the
            // text.
            if (inSentence == 0 || random.bounded(20) == 0)
                word[0] = word[0].toUpper();
            result += word;
            // Counts the word just appended: with a length of 5, the fifth word gets the full stop
            // and the next one starts a sentence.
            if (++inSentence == sentenceLength) {
                result += QStringLiteral(". ");
                inSentence = 0;
                sentenceLength = 5 + random.bounded(25);
            } else {
                result += u' ';
            }
        }
        return result;
    }();
    return text;
}

void BM_AnalyzeStyleHeuristically(benchmark::State &state)
{
    // Fetched before the loop, so that what the first use of the shared lexicon costs stays out of
    // the measured time.
    const WordNetLexicon &lexicon = WordNetLexicon::shared();
    const QString &text = fiftyThousandWords();
    for (auto _ : state)
        benchmark::DoNotOptimize(StyleMeasurements::analyzeStyleHeuristically(text, lexicon));
}
BENCHMARK(BM_AnalyzeStyleHeuristically)->Unit(benchmark::kMillisecond);

void BM_IcuWordBreakPass(benchmark::State &state)
{
    const QString &text = fiftyThousandWords();
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        // Opening and closing belong to the measured pass. The iterator reads the string's own
        // UTF-16 buffer, so the text has to outlive it.
        UBreakIterator *words =
            ubrk_open(UBRK_WORD, "en", reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
        int count = 0;
        ubrk_first(words);
        // The status describes the segment that ends at the boundary just returned. For "note. "
        // the word adds 1, the full stop and the space add 0.
        while (ubrk_next(words) != UBRK_DONE)
            count += ubrk_getRuleStatus(words) != UBRK_WORD_NONE;
        ubrk_close(words);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_IcuWordBreakPass)->Unit(benchmark::kMillisecond);

void BM_WordNetLoad(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(WordNetLexicon::load(WordNetLexicon::defaultFolder()));
}
BENCHMARK(BM_WordNetLoad)->Unit(benchmark::kMillisecond);

QCoro::Task<std::optional<QString>> issuedToken(BackendServer *server)
{
    co_return server->issueSessionToken(user, user + QStringLiteral("@example.com"));
}

/// 1,000 notes in 10 folders of 10 folders of 10 notes.
void seed(BackendCore &core)
{
    const Identity caller{user};
    for (int i = 0; i < 1000; ++i) {
        // Node 437 becomes /f4/g3/n7.md, so no two of the 1,000 paths coincide and no upsert
        // replaces an earlier node.
        const QString parent = QStringLiteral("/f%1/g%2").arg(i / 100).arg(i / 10 % 10);
        const QJsonObject args{{"path", parent + QStringLiteral("/n%1.md").arg(i % 10)},
                               {"parentPath", parent},
                               {"nodeType", "document"},
                               {"title", "Note"},
                               {"content", "Some text"}};
        await(core.call(caller, FunctionKind::mutation, QStringLiteral("contextNodes:upsertNode"), args));
    }
}

void BM_FindOverThousandNodes(benchmark::State &state)
{
    // Declared before the server so that it is destroyed after it: the folder must exist as long
    // as the backend uses it.
    QTemporaryDir folder;
    BackendServer server(folder.filePath(QStringLiteral("backend")), LlmSettings{});
    DefaultBackendConnector connector(&server);
    SignInClient &signIn = SignInClient::shared();
    BackendServer *backend = &server;
    // Set before the sign-in completes, so that a token asked for from then on can be issued.
    signIn.setTokenSource([backend](const QString &) { return issuedToken(backend); });
    signIn.setLoaded(true);
    signIn.completeSignIn(SignInUser{user, user + QStringLiteral("@example.com"), std::nullopt},
                          SignInSession{QStringLiteral("session-bench")});
    const std::shared_ptr<ConvexService> convex = makeBenchGateway(connector);
    // Writes straight to the backend's core, outside the timed loop.
    seed(server.core());
    ContextFilesystemService shell;
    shell.setConvexService(convex.get());
    qsizetype lines = 0;
    // Newlines separate the paths, so two paths hold one newline and count as 2.
    for (auto _ : state)
        lines = await(shell.run(QStringLiteral("find /"))).count(u'\n') + 1;
    state.counters["paths"] = double(lines);
    // The sign-in client is shared and outlives this function, while its token source points to
    // the local server; both are reset before that server goes.
    signIn.signOut();
    signIn.setTokenSource({});
}
BENCHMARK(BM_FindOverThousandNodes)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
