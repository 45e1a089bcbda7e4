/*
 * Lines go to the installed sink, else to standard output, under one mutex that keeps concurrent
 * lines whole.
 */
#include "platform/Log.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex sinkMutex;
Log::Sink currentSink;
} // namespace

void Log::line(const QString &text)
{
    std::lock_guard lock(sinkMutex);
    if (currentSink) {
        // The mutex is still held here, so a sink must not call line() or setSink().
        currentSink(text);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Log::Sink Log::setSink(Sink sink)
{
    std::lock_guard lock(sinkMutex);
    std::swap(currentSink, sink);
    return sink;
}
