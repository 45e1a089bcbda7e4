// The document library on this machine: local search over 10,000 documents of 5 KiB whose bodies are read
// from their files in a temporary Documents folder (a query of three words, and no query), and the word
// count of a 1 MiB markdown document with headings, emphasis, links, tables and fenced blocks beside its
// yardstick (a plain C word counter, as `wc -w` counts, over the document's UTF-8 bytes), the same for a
// document whose words are often accented, CJK or emoji and dense with markdown, the same for a document where a
// third of the words carry marks, with heading, list and quote markers inside paragraphs and a block every 2 KiB,
// the same dense paragraphs with a fenced block of every kind every 2 KiB (code with marks and backticks inside,
// the block format's tables, charts and images, the older chart and image blocks, equations; goal for both: within
// 5x of the yardstick), and the character count of long runs of flags, combining marks and ZWJ sequences beside the
// same count of letters. bench/word_count_instructions.sh gives the same ratios in instructions, which the machine's
// load does not move.
#include "Models/ChartAttachmentModel.h"
#include "Models/Document.h"
#include "Models/ImageAttachmentModel.h"
#include "Models/TableAttachmentModel.h"
#include "app/state/DocumentSearchService.h"
#include "platform/Graphemes.h"
#include "app/state/WordCountService.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include "Prose.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cctype>
#include <memory>
#include <optional>
#include <vector>

namespace {
constexpr int documentCount = 10'000;
constexpr qsizetype bodySize = 5 * 1024;
constexpr qsizetype wordCountSize = 1024 * 1024;

/// 10,000 documents with bodies on disk, in a Documents folder of their own.
struct Library
{
    Library()
    {
        qputenv("FOLIVO_DOCUMENTS_DIR", folder.path().toUtf8());
        QRandomGenerator random(42);
        for (int i = 0; i < documentCount; ++i) {
            const QString title = vocabulary[random.bounded(int(vocabulary.size()))] + u' ' +
                                  vocabulary[random.bounded(int(vocabulary.size()))];
            documents.push_back(std::make_unique<Document>(Uuid::random(), QUuid(), title, QStringLiteral("Work"),
                                                           QUuid(), 1, std::nullopt));
            QFile file(documents.back()->fileURL().toLocalFile());
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write a body file");
            file.write(prose(random, bodySize).toUtf8());
            list.append(documents.back().get());
        }
    }

    QTemporaryDir folder;
    std::vector<std::unique_ptr<Document>> documents;
    QList<Document *> list;
};

Library &library()
{
    static Library instance;
    return instance;
}

void BM_LocalSearch(benchmark::State &state)
{
    const QList<Document *> &documents = library().list;
    for (auto _ : state) {
        const auto results = DocumentSearchService::search(QStringLiteral("quarterly budget review"), std::nullopt,
                                                           std::nullopt, std::nullopt, std::nullopt, 20, documents);
        benchmark::DoNotOptimize(results);
    }
}
BENCHMARK(BM_LocalSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LocalSearchByRecency(benchmark::State &state)
{
    const QList<Document *> &documents = library().list;
    for (auto _ : state) {
        const auto results = DocumentSearchService::search(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                           std::nullopt, 20, documents);
        benchmark::DoNotOptimize(results);
    }
}
BENCHMARK(BM_LocalSearchByRecency)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A markdown document of about 1 MiB: prose paragraphs with the marks the word count strips.
QString markdownDocument()
{
    QRandomGenerator random(7);
    QString text;
    int section = 0;
    while (text.size() < wordCountSize) {
        text += QStringLiteral("## Section %1\n\n").arg(++section);
        text += QStringLiteral("Some **bold** and *italic* words, a [link](https://example.com/%1) and `code`. ")
                    .arg(section);
        text += prose(random, 1500) + QStringLiteral("\n\n");
        text += QStringLiteral("| Name | Value |\n|---|---:|\n| alpha | 1 |\n| beta | 2 |\n\n");
        text += QStringLiteral("```korvex-table\n---\nid: t%1\n---\n| a | b |\n```\n\n").arg(section);
        text += QStringLiteral("$$\\sum_{i=1}^{n} x_i$$ and ![figure](img%1.png)\n\n").arg(section);
    }
    text.truncate(wordCountSize);
    return text;
}

QCoro::Task<void> countInto(const WordCountService &service, QString text, WordCountStatistics *out)
{
    *out = co_await service.calculateStatistics(std::move(text));
}

/// Counts the words and pages of the text once an iteration.
void countWords(benchmark::State &state, const QString &text)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.ini")));
    const WordCountService service(defaults);
    WordCountStatistics statistics;
    for (auto _ : state) {
        // The calculation finishes without suspending, so the task is done when countInto returns.
        countInto(service, text, &statistics);
        benchmark::DoNotOptimize(statistics);
    }
    state.counters["words"] = double(statistics.wordCount);
}

void BM_WordCount1MiB(benchmark::State &state)
{
    countWords(state, markdownDocument());
}
BENCHMARK(BM_WordCount1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A markdown document of about 1 MiB whose words are often not ASCII (accented letters, CJK, emoji, flags) and
/// whose lines are dense with marks: emphasis, links, images, headings, inline code, table rows and blocks.
QString variedDocument()
{
    static const QStringList words = {
        QStringLiteral("café"),       QStringLiteral("naïve"),  QStringLiteral("Ångström"), QStringLiteral("über"),
        QStringLiteral("日本語"),     QStringLiteral("文章"),   QStringLiteral("한국어"),   QStringLiteral("😀"),
        QStringLiteral("👨‍👩‍👧"), QStringLiteral("🇩🇪🇫🇷"), QStringLiteral("e\u0301te\u0301"),
        QStringLiteral("plain"),      QStringLiteral("words"),  QStringLiteral("Ελληνικά"), QStringLiteral("русский"),
    };
    QRandomGenerator random(11);
    const auto word = [&] { return words.at(int(random.bounded(words.size()))); };
    QString text;
    int section = 0;
    while (text.size() < wordCountSize) {
        text += QStringLiteral("### %1 %2 %3\n\n").arg(word(), word()).arg(++section);
        for (int line = 0; line < 8; ++line) {
            text += QStringLiteral("%1 **%2** *%3* _%4_ ~~%5~~ [%6](https://example.com/%7) `%8` ![%9](p.png) ")
                        .arg(word(), word(), word(), word(), word(), word())
                        .arg(section)
                        .arg(word(), word());
            text += word() + u' ' + word() + u' ' + word() + QStringLiteral("\n");
        }
        text += QStringLiteral("\n| %1 | %2 |\n|---|---:|\n| %3 | %4 |\n\n").arg(word(), word(), word(), word());
        text += QStringLiteral("```korvex-table\n---\nid: t%1\n---\n| %2 | b |\n```\n\n").arg(section).arg(word());
    }
    text.truncate(wordCountSize);
    return text;
}

void BM_WordCountVaried1MiB(benchmark::State &state)
{
    countWords(state, variedDocument());
}
BENCHMARK(BM_WordCountVaried1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A markdown document of about 1 MiB dense with marks: about a third of its words carry emphasis, inline code
/// or a link; heading, list and quote markers start lines inside its paragraphs; CJK and emoji words among the
/// others; a block (table, chart or image, in turn) every 2 KiB.
QString denseMarkupDocument()
{
    static const QStringList words = {
        QStringLiteral("plain"), QStringLiteral("words"), QStringLiteral("of"),      QStringLiteral("prose"),
        QStringLiteral("café"),  QStringLiteral("日本語"), QStringLiteral("文章"),    QStringLiteral("한국어"),
        QStringLiteral("😀"),    QStringLiteral("👨‍👩‍👧"), QStringLiteral("🇩🇪"), QStringLiteral("written"),
    };
    static const QStringList marked = {QStringLiteral("**%1**"), QStringLiteral("*%1*"),   QStringLiteral("_%1_"),
                                       QStringLiteral("__%1__"), QStringLiteral("~~%1~~"), QStringLiteral("`%1`")};
    static const QStringList lineStarts = {QString(),          QStringLiteral("## "), QStringLiteral("- "),
                                           QStringLiteral("> "), QStringLiteral("* "), QStringLiteral("1. "),
                                           QStringLiteral("> > ")};
    ChartAttachmentModel chart;
    chart.id = QUuid::createUuid();
    const QStringList blocks = {
        TableAttachmentModel::withSize(3, 2).kvmlBlock(),
        chart.kvmlBlock(),
        ImageAttachmentModel(QUuid::createUuid(), QStringLiteral("images/a.png"), QSizeF(400, 300), QSizeF(800, 600),
                             QPointF(), 8, QStringLiteral("A picture"), QDateTime::fromSecsSinceEpoch(0, Qt::UTC))
            .kvmlBlock(),
    };
    QRandomGenerator random(13);
    QString text;
    qsizetype nextBlock = 2048;
    int links = 0;
    int line = 0;
    while (text.size() < wordCountSize) {
        for (int inParagraph = 0; inParagraph < 6; ++inParagraph, ++line) {
            text += lineStarts.at(line % lineStarts.size());
            for (int w = 0; w < 12; ++w) {
                const QString &word = words.at(int(random.bounded(words.size())));
                const int mark = int(random.bounded(21));
                if (mark < marked.size())
                    text += marked.at(mark).arg(word);
                else if (mark == marked.size())
                    text += QStringLiteral("[%1](https://example.com/%2)").arg(word).arg(++links);
                else
                    text += word;
                text += u' ';
            }
            text += u'\n';
        }
        text += u'\n';
        if (text.size() >= nextBlock) {
            text += blocks.at(nextBlock / 2048 % blocks.size()) + QStringLiteral("\n\n");
            nextBlock += 2048;
        }
    }
    text.truncate(wordCountSize);
    return text;
}

void BM_WordCountDenseMarkup1MiB(benchmark::State &state)
{
    countWords(state, denseMarkupDocument());
}
BENCHMARK(BM_WordCountDenseMarkup1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The dense document's paragraphs with a fenced block every 2 KiB of every kind a writer puts there: code in several
/// languages (markdown marks, brackets and bars inside, now and then a backtick), the tables, charts and images of
/// the block format, the older chart and image blocks, and display equations.
QString denseWithBlocksDocument()
{
    ChartAttachmentModel chart;
    chart.id = QUuid::createUuid();
    const QStringList blocks = {
        QStringLiteral("```python\ndef total(items, *args, **kwargs):\n    # sum the [values](of) each item\n"
                       "    return sum(i.value * 2 for i in items if i._ok)\n\nprint(total([a, b], x_y=1))\n```"),
        TableAttachmentModel::withSize(4, 3).kvmlBlock(),
        QStringLiteral("```js\nconst greet = (name) => `Hello, ${name}!`;\nlet a_b = [1, 2] | 0; /* **no** */\n"
                       "console.log(greet('*world*'), a_b);\n```"),
        chart.kvmlBlock(),
        QStringLiteral("```chart\ntype: bar\ndata: [1, 2, 3]\nlabels: [\"a_b\", \"c*d\"]\n```"),
        ImageAttachmentModel(QUuid::createUuid(), QStringLiteral("images/a.png"), QSizeF(400, 300), QSizeF(800, 600),
                             QPointF(), 8, QStringLiteral("A picture"), QDateTime::fromSecsSinceEpoch(0, Qt::UTC))
            .kvmlBlock(),
        QStringLiteral("```image\nsrc: images/b_c.png\nalt: *a* [picture](x)\n```"),
        QStringLiteral("$$\n\\sum_{i=1}^{n} x_i^2 = \\frac{a*b}{c}\n$$"),
        QStringLiteral("```\n| not | a | table |\n_under_ **bold** `tick`\n```"),
    };
    const QString dense = denseMarkupDocument();
    QString text;
    text.reserve(wordCountSize + 4096);
    qsizetype block = 0;
    for (qsizetype at = 0; at < dense.size() && text.size() < wordCountSize;) {
        // The next 2 KiB of paragraphs, cut at a paragraph's end.
        qsizetype end = dense.indexOf(QStringLiteral("\n\n"), at + 2048);
        end = end == -1 ? dense.size() : end + 2;
        text += QStringView(dense).sliced(at, end - at);
        text += blocks.at(block++ % blocks.size()) + QStringLiteral("\n\n");
        at = end;
    }
    text.truncate(wordCountSize);
    return text;
}

void BM_WordCountDenseWithBlocks1MiB(benchmark::State &state)
{
    countWords(state, denseWithBlocksDocument());
}
BENCHMARK(BM_WordCountDenseWithBlocks1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Words of the bytes as `wc -w` counts them in the C locale: runs of bytes other than white space.
/// Not inlined, so that an instruction count (callgrind) can take it apart.
[[gnu::noinline]] size_t plainWordCount(const char *bytes, size_t size)
{
    size_t words = 0;
    int inWord = 0;
    for (size_t i = 0; i < size; ++i) {
        const int space = isspace((unsigned char)bytes[i]);
        words += !space && !inWord;
        inWord = !space;
    }
    return words;
}

/// The plain C word counter over the text's UTF-8 bytes, the yardstick of the word counts.
void countWordsPlainC(benchmark::State &state, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    size_t words = 0;
    for (auto _ : state) {
        words = plainWordCount(bytes.constData(), size_t(bytes.size()));
        benchmark::DoNotOptimize(words);
    }
    state.counters["words"] = double(words);
}

void BM_WordCountPlainC(benchmark::State &state)
{
    countWordsPlainC(state, markdownDocument());
}
BENCHMARK(BM_WordCountPlainC)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WordCountVariedPlainC(benchmark::State &state)
{
    countWordsPlainC(state, variedDocument());
}
BENCHMARK(BM_WordCountVariedPlainC)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WordCountDenseMarkupPlainC(benchmark::State &state)
{
    countWordsPlainC(state, denseMarkupDocument());
}
BENCHMARK(BM_WordCountDenseMarkupPlainC)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WordCountDenseWithBlocksPlainC(benchmark::State &state)
{
    countWordsPlainC(state, denseWithBlocksDocument());
}
BENCHMARK(BM_WordCountDenseWithBlocksPlainC)->Unit(benchmark::kMillisecond)->UseRealTime();

QString repeated(QStringView piece, qsizetype times)
{
    QString text;
    text.reserve(piece.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        text += piece;
    return text;
}

/// The character count of `state.range(0)` copies of the piece.
void characterCount(benchmark::State &state, QStringView piece)
{
    const QString text = repeated(piece, state.range(0));
    qsizetype characters = 0;
    for (auto _ : state) {
        characters = Graphemes::count(text);
        benchmark::DoNotOptimize(characters);
    }
    state.counters["characters"] = double(characters);
}

void BM_CharacterCountLetters(benchmark::State &state) { characterCount(state, u"a"); }
void BM_CharacterCountFlags(benchmark::State &state) { characterCount(state, u"🇩🇪"); }
void BM_CharacterCountLoneIndicators(benchmark::State &state) { characterCount(state, u"🇩"); }
void BM_CharacterCountCombiningMarks(benchmark::State &state) { characterCount(state, u"\u0301"); }
void BM_CharacterCountZwjSequences(benchmark::State &state) { characterCount(state, u"👨‍👩‍👧"); }
BENCHMARK(BM_CharacterCountLetters)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharacterCountFlags)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharacterCountLoneIndicators)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharacterCountCombiningMarks)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharacterCountZwjSequences)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);
} // namespace
