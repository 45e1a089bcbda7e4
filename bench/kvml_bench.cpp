// Block scanning over generated documents: one block per 2 KiB of prose, the four kinds in turn. BM_BareSearch
// is the yardstick for BM_Parse: memmem finding every "```" in the same bytes and doing nothing else.
#include "Models/KVMLParser.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {
// Repeats one plain ASCII sentence and cuts the result to exactly the given length, so the last
// sentence may stop mid-word. It holds no backtick, so every fence in a document comes from its
// blocks.
QString prose(qsizetype length)
{
    static const QString sentence = QStringLiteral("The quick brown fox writes a paragraph about markdown. ");
    QString text;
    text.reserve(length);
    while (text.size() < length)
        text += sentence;
    text.truncate(length);
    return text;
}

// The remainder of the index by 4 picks the kind: 0 gives a table, 1 a chart, 2 an image and 3 an
// equation, so block 7 is the equation with a_7.
QString block(int index)
{
    switch (index % 4) {
    case 0: {
        TableAttachmentModel table = TableAttachmentModel::withSize(4, 3);
        table.setCellContent(1, 1, QStringLiteral("cell %1").arg(index));
        return table.kvmlBlock();
    }
    case 1:
        return ChartAttachmentModel::sample().kvmlBlock();
    case 2:
        return ImageAttachmentModel(QUuid::createUuid(), QStringLiteral("storage-%1").arg(index), {320, 200},
                                    {640, 400}, {}, 8, QStringLiteral("figure"), QDateTime::currentDateTimeUtc())
            .kvmlBlock();
    default:
        return EquationAttachmentModel(QStringLiteral("\\frac{a_%1}{b} + c").arg(index), true, {}).kvmlText();
    }
}

/// A document of about the given size in bytes with one block per 2 KiB.
QString document(qsizetype bytes)
{
    // 1748 characters of prose leave about 300 of each 2 KiB for the block and the blank lines.
    const QString paragraph = prose(2048 - 300);
    QString text;
    text.reserve(bytes + 4096);
    // The size is checked only before a whole paragraph and block go in, so the text ends on a
    // complete block, usually a little past the target; the extra 4096 reserved leaves room for
    // that.
    for (int i = 0; text.size() < bytes; ++i)
        text += paragraph + QStringLiteral("\n\n") + block(i) + QStringLiteral("\n\n");
    return text;
}

void BM_Parse(benchmark::State &state)
{
    const QString text = document(state.range(0));
    qsizetype blocks = 0;
    for (auto _ : state) {
        ParseResult result = KVMLParser::parse(text);
        blocks = result.blockRanges.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["blocks"] = double(blocks);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Parse)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void BM_BareSearch(benchmark::State &state)
{
    const QString text = document(state.range(0));
    const char *bytes = reinterpret_cast<const char *>(text.utf16());
    const size_t size = size_t(text.size()) * sizeof(char16_t);
    // The array takes 8 bytes with its terminator; the search passes 6, the three backticks alone.
    const char16_t fence[] = u"```";
    qsizetype found = 0;
    for (auto _ : state) {
        found = 0;
        const char *at = bytes;
        while ((at = static_cast<const char *>(memmem(at, size - size_t(at - bytes), fence, sizeof fence - 2)))) {
            ++found;
            // Moves on by one UTF-16 unit rather than a whole fence, so overlapping matches count
            // too: four backticks in a row give two.
            at += sizeof(char16_t);
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["fences"] = double(found);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareSearch)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void BM_UpdateTable(benchmark::State &state)
{
    const QString text = document(1 << 20);
    // At about 2 KiB a block, 1 MiB holds some 512 blocks, a quarter of them tables, so index 100
    // is in range.
    TableAttachmentModel table = KVMLParser::parse(text).tables.at(100);
    table.setCellContent(2, 2, QStringLiteral("changed"));
    for (auto _ : state)
        benchmark::DoNotOptimize(KVMLParser::updateTable(table, text));
}
BENCHMARK(BM_UpdateTable)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
