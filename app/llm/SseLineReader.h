#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

/// Splits a byte stream that arrives in chunks into its lines. A line ends with
/// "\n", "\r\n" or "\r", also when a chunk ends between the "\r" and the "\n";
/// a line split across chunks, and with it a UTF-8 sequence, is kept until its
/// end arrives, so each line can be decoded whole.
class SseLineReader
{
public:
    /// The lines the chunk completes, without their line ends.
    QList<QByteArray> feed(QByteArrayView chunk);
    /// The unfinished last line of a stream that ended without a line end; none
    /// when there is none.
    std::optional<QByteArray> finish();

private:
    QByteArray m_pending;
    /// The last chunk ended with "\r": a "\n" that starts the next one belongs to
    /// the same line end.
    bool m_skipLineFeed = false;
};
