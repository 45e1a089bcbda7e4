// The first open of a session: a document of 5,000 or 50,000 words of mixed prose (headings, lists, links,
// emphasis, accents, Chinese, Japanese, Korean and emoji) opened in the shown editor of a fresh process, as the
// user's first open after the start. Every iteration is a process of its own (this program again, with "--open"),
// which times the open (the text set, styled and laid out, the turns of the event loop until the view is drawn) and
// prints it. warmup:1 opens once the start's font warmup has run, as an open does a moment after the start;
// warmup:0 opens before it, as the text shaped first did before the warmup. Beside it, the open after the first
// in the same process (second_ms), how long the warmup took (warmup_ms) and the longest turn of the event loop it
// held (warmup_longest_turn_ms). A long text is laid out after the first view in slices: rest_ms is the first open
// until the last slice has landed and rest_longest_turn_ms the longest turn of the event loop meanwhile. Goal: the
// first open no slower than 0.8x the peer's (51-81 ms at 5,000 words), every turn after it under 16 ms.

#include "app/editor/FontWarmup.h"
#include "app/editor/MarkdownTextEditor.h"

#include "FreshRun.h"
#include "MixedProse.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {
const QString openArgument = QStringLiteral("--open");

/// What the opening process measured, in milliseconds.
struct Opened
{
    double first = 0;
    double second = 0;
    /// The font warmup from its start to its end, and its longest turn of the event loop.
    double warmup = 0;
    double longestTurn = 0;
    /// The first open until the whole text is laid out, and the longest turn of the event loop until then.
    double rest = 0;
    double restLongestTurn = 0;
};

/// Runs the event loop until the slices have styled and laid out the whole text; returns the longest turn, in
/// milliseconds.
double finishLayout(MarkdownTextEditor &editor)
{
    double longest = 0;
    while (!editor.textView()->isSettled()) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents();
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
    }
    return longest;
}

/// The time to open the text in the shown editor, in milliseconds.
double timeOpen(MarkdownTextEditor &editor, const QString &text, QElapsedTimer &timer)
{
    timer.start();
    editor.setText(text);
    QCoreApplication::processEvents(); // the scroll bar comes, the view is drawn
    editor.textView()->viewport()->repaint();
    return double(timer.nsecsElapsed()) / 1e6;
}

/// One first open in this process: the editor shown empty, the start's warmup run or not, then the document
/// opened; prints the first open's and a second open's times.
int runOpen(int words, bool warmup)
{
    const QString text = mixedProse(words);
    MarkdownTextEditor editor;
    editor.resize(900, 700);
    editor.show();
    QCoreApplication::processEvents();
    Opened opened;
    if (warmup) {
        QElapsedTimer all;
        all.start();
        auto *fonts = new FontWarmup(QApplication::font(), QApplication::palette(), &editor);
        bool finished = false;
        QObject::connect(fonts, &FontWarmup::finished, [&finished] { finished = true; });
        while (!finished) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents();
            opened.longestTurn = std::max(opened.longestTurn, double(turn.nsecsElapsed()) / 1e6);
        }
        opened.warmup = double(all.nsecsElapsed()) / 1e6;
    }
    QElapsedTimer sinceOpen;
    opened.first = timeOpen(editor, text, sinceOpen);
    opened.restLongestTurn = finishLayout(editor);
    opened.rest = double(sinceOpen.nsecsElapsed()) / 1e6;
    editor.setText(QString());
    QCoreApplication::processEvents();
    opened.second = timeOpen(editor, text, sinceOpen);
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f\n", opened.first, opened.second, opened.warmup, opened.longestTurn,
                opened.rest, opened.restLongestTurn);
    return 0;
}

/// What a fresh process measured; none when it failed.
std::optional<Opened> openInFreshProcess(int words, bool warmup)
{
    const std::optional<QByteArray> report =
        reportOfFreshRun({openArgument, QString::number(words), QString::number(int(warmup))}, std::chrono::minutes(1));
    if (!report)
        return std::nullopt;
    const QList<QByteArray> times = report->split(' ');
    if (times.size() != 6)
        return std::nullopt;
    return Opened{times[0].toDouble(), times[1].toDouble(), times[2].toDouble(),
                  times[3].toDouble(), times[4].toDouble(), times[5].toDouble()};
}

void BM_FirstOpen(benchmark::State &state)
{
    Opened sum;
    for (auto _ : state) {
        const std::optional<Opened> opened = openInFreshProcess(int(state.range(0)), state.range(1) != 0);
        if (!opened) {
            state.SkipWithError("an open failed");
            return;
        }
        state.SetIterationTime(opened->first / 1e3);
        sum.second += opened->second;
        sum.warmup += opened->warmup;
        sum.longestTurn = std::max(sum.longestTurn, opened->longestTurn);
        sum.rest += opened->rest;
        sum.restLongestTurn = std::max(sum.restLongestTurn, opened->restLongestTurn);
    }
    const auto iterations = double(state.iterations());
    state.counters["second_ms"] = sum.second / iterations;
    state.counters["warmup_ms"] = sum.warmup / iterations;
    state.counters["warmup_longest_turn_ms"] = sum.longestTurn;
    state.counters["rest_ms"] = sum.rest / iterations;
    state.counters["rest_longest_turn_ms"] = sum.restLongestTurn;
}
BENCHMARK(BM_FirstOpen)
    ->ArgNames({"words", "warmup"})
    ->ArgsProduct({{5'000, 50'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
} // namespace

int main(int argc, char **argv)
{
    return freshRunMain(argc, argv, openArgument, [](const QString &first, const QString &second) {
        return runOpen(first.toInt(), second != u'0');
    });
}
