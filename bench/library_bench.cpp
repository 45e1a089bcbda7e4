// The document library on this machine: local search over 10,000 documents of 5 KiB whose bodies are read
// from their files in a temporary Documents folder (a query of three words, and no query), and the word
// count of a 1 MiB markdown document with headings, emphasis, links, tables and fenced blocks.
#include "Models/Document.h"
#include "app/state/DocumentSearchService.h"
#include "app/state/WordCountService.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include "Prose.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

void BM_WordCount1MiB(benchmark::State &state)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.ini")));
    const WordCountService service(defaults);
    const QString text = markdownDocument();
    WordCountStatistics statistics;
    for (auto _ : state) {
        // The calculation finishes without suspending, so the task is done when countInto returns.
        countInto(service, text, &statistics);
        benchmark::DoNotOptimize(statistics);
    }
    state.counters["words"] = double(statistics.wordCount);
}
BENCHMARK(BM_WordCount1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
