/*
 * Cuts a byte stream into lines and gathers the lines into events. feed finds the line ends and
 * passes each whole line to handleLine, which collects name and data until a blank line completes
 * the event. Both keep their state between calls, so one parser serves one stream and its chunks
 * must arrive in order.
 */
#include "llm-client/SseParser.h"

#include <algorithm>

namespace {
bool isLineEnd(char byte)
{
    return byte == '\n' || byte == '\r';
}
} // namespace

void SseParser::feed(QByteArrayView chunk, QList<SseEvent> &events)
{
    if (chunk.isEmpty())
        return;
    if (m_skipLineFeed && chunk.front() == '\n')
        chunk = chunk.sliced(1);
    m_skipLineFeed = false;
    // Complete lines are read straight from the chunk; only an unfinished last
    // line is kept.
    QByteArrayView rest = chunk;
    while (!rest.isEmpty()) {
        const auto end = std::find_if(rest.begin(), rest.end(), isLineEnd);
        if (end == rest.end())
            break;
        const qsizetype lineLength = end - rest.begin();
        qsizetype consumed = lineLength + 1;
        if (*end == '\r') {
            // "\r\n" inside the chunk is one line end. When "\r" is the last byte, the next chunk
            // decides: "data: a\r" then "\n" must not yield a blank line, which would complete the
            // event early.
            if (consumed < rest.size() && rest.at(consumed) == '\n')
                ++consumed;
            else if (consumed == rest.size())
                m_skipLineFeed = true;
        }
        if (m_pending.isEmpty()) {
            handleLine(rest.first(lineLength), events);
        } else {
            m_pending.append(rest.first(lineLength));
            handleLine(m_pending, events);
            m_pending.clear();
        }
        rest = rest.sliced(consumed);
    }
    m_pending.append(rest);
}

void SseParser::handleLine(QByteArrayView line, QList<SseEvent> &events)
{
    if (line.isEmpty()) {
        // A blank line without data before it completes nothing, but still drops a name already
        // read.
        if (m_hasData)
            events.append({m_eventName.isEmpty() ? QByteArrayLiteral("message") : m_eventName, m_data});
        m_eventName.clear();
        m_data.clear();
        m_hasData = false;
        return;
    }
    if (line.front() == ':')
        return;
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView field = colon < 0 ? line : line.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
    // Just one space after the colon is removed: "data:  a" keeps one and gives " a".
    if (value.startsWith(' '))
        value = value.sliced(1);
    if (field == "data") {
        if (m_hasData)
            m_data.append('\n');
        m_data.append(value);
        m_hasData = true;
    } else if (field == "event") {
        m_eventName = value.toByteArray();
    }
}
