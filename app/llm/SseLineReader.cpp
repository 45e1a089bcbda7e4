/*
 * Cuts chunks into lines byte by byte, carrying the unfinished line and a just-seen "\r" from one
 * feed() to the next.
 */
#include "app/llm/SseLineReader.h"

QList<QByteArray> SseLineReader::feed(QByteArrayView chunk)
{
    QList<QByteArray> lines;
    for (const char byte : chunk) {
        const bool skip = m_skipLineFeed && byte == '\n';
        // Cleared for every byte: "a\r\n\n" gives "a" and then one empty line.
        m_skipLineFeed = false;
        if (skip)
            continue;
        if (byte == '\n' || byte == '\r') {
            lines.append(m_pending);
            m_pending.clear();
            m_skipLineFeed = byte == '\r';
        } else {
            m_pending.append(byte);
        }
    }
    return lines;
}

std::optional<QByteArray> SseLineReader::finish()
{
    if (m_pending.isEmpty())
        return std::nullopt;
    return std::exchange(m_pending, QByteArray());
}
