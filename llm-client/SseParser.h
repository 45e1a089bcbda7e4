#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

/// One server-sent event: its name ("message" unless named) and its data lines
/// joined by line feeds, as UTF-8 bytes.
struct SseEvent
{
    QByteArray event;
    QByteArray data;
    bool operator==(const SseEvent &) const = default;
};

/// Reads a server-sent-event stream as it arrives, chunk by chunk. Lines end
/// with "\n", "\r\n" or "\r", also when a chunk ends between the "\r" and the
/// "\n"; a line or a UTF-8 sequence split across chunks is kept until its end
/// arrives. An event is complete at a blank line; comment lines (":") and
/// unknown fields are skipped.
class SseParser
{
public:
    /// Reads a chunk and appends the events it completes.
    void feed(QByteArrayView chunk, QList<SseEvent> &events);

private:
    void handleLine(QByteArrayView line, QList<SseEvent> &events);

    QByteArray m_pending;
    /// The last chunk ended with "\r": a "\n" that starts the next one ends the
    /// same line.
    bool m_skipLineFeed = false;
    QByteArray m_eventName;
    QByteArray m_data;
    bool m_hasData = false;
};
