#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstdio>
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
