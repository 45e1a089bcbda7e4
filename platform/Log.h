#pragma once

#include <QString>

#include <functional>

/// Plain-text log lines on standard output, as every service writes them ("[Type] message").
/// Tests may capture the lines with a ScopedLogSink.
namespace Log {
void line(const QString &text);

using Sink = std::function<void(const QString &)>;
/// Replaces where lines go until the returned guard's scope ends; returns the previous sink.
Sink setSink(Sink sink);
} // namespace Log

/// Routes log lines to a callback for the lifetime of the object.
class ScopedLogSink
{
public:
    explicit ScopedLogSink(Log::Sink sink) : m_previous(Log::setSink(std::move(sink))) {}
    ~ScopedLogSink() { Log::setSink(std::move(m_previous)); }
    ScopedLogSink(const ScopedLogSink &) = delete;
    ScopedLogSink &operator=(const ScopedLogSink &) = delete;

private:
    Log::Sink m_previous;
};
