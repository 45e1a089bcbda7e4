#pragma once

#include <QList>
#include <QVector>

/// Where a long recording is cut into pieces the server takes: each piece at most maxSamples long, cut in the
/// middle of the quietest window (by energy) of its last minute, so that a cut rarely falls inside a word.
struct AudioPiece
{
    qsizetype start;
    qsizetype length;
};

namespace AudioPieces {
/// Five minutes of 16 kHz audio.
constexpr qsizetype maxSamples = 5 * 60 * 16000;
/// 200 ms of 16 kHz audio.
constexpr qsizetype quietWindow = 3200;
/// How far back from the limit a cut is looked for: one minute.
constexpr qsizetype searchSpan = 60 * 16000;

/// The pieces of the samples, in order and without gaps; one piece when they fit; none for no samples.
QList<AudioPiece> cut(const QVector<qint16> &samples, qsizetype maxSamples = AudioPieces::maxSamples,
                      qsizetype window = quietWindow, qsizetype span = searchSpan);
} // namespace AudioPieces
