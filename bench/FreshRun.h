#pragma once

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

/// Runs this benchmark's program again in a process of its own with the arguments, under the command line `wrapper`
/// when one is given (a profiler), and returns the last line it printed: its report (what the application prints goes
/// before it). None when it did not end within the limit or failed; a failed run's last line goes to stderr.
inline std::optional<QByteArray> reportOfFreshRun(QStringList arguments, std::chrono::milliseconds limit,
                                                  QStringList wrapper = {})
{
    arguments.prepend(QCoreApplication::applicationFilePath());
    arguments = wrapper + arguments;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setProgram(arguments.takeFirst());
    process.setArguments(arguments);
    process.start();
    if (!process.waitForFinished(int(limit.count())))
        return std::nullopt;
    const QByteArray report = process.readAllStandardOutput().trimmed().split('\n').last();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", report.constData());
        return std::nullopt;
    }
    return report;
}

/// The main function of a benchmark whose runs each go in a process of their own: started as `argument` followed by
/// two more arguments, the program is one such run (`run` takes the two and gives its exit code); otherwise it runs
/// the benchmarks.
inline int freshRunMain(int argc, char **argv, const QString &argument,
                        const std::function<int(const QString &, const QString &)> &run)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == argument)
        return run(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
