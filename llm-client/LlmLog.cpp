/*
 * Sends log lines to the installed sink, or to standard output, under one mutex that also guards
 * replacing the sink.
 */
#include "llm-client/LlmLog.h"

#include <QMutex>

#include <cstdio>

namespace {
QMutex sinkMutex;
LlmLog::Sink currentSink;
} // namespace

namespace LlmLog {

void line(const QString &text)
{
    // Held while the sink runs, so a sink must not call line() or setSink() itself.
    const QMutexLocker locker(&sinkMutex);
    if (currentSink) {
        currentSink(text);
        return;
    }
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

Sink setSink(Sink sink)
{
    const QMutexLocker locker(&sinkMutex);
    std::swap(currentSink, sink);
    return sink;
}

} // namespace LlmLog
