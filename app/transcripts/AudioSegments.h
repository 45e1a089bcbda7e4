#pragma once

#include <QList>
#include <QVector>

/// Where a long recording is cut into segments the server takes: each segment at most maxSamples long, cut in the
/// middle of the quietest window (by energy) of its last minute, so that a cut rarely falls inside a word.
struct AudioSegment
{
    qsizetype start;
    qsizetype length;
};

namespace AudioSegments {
/// Five minutes of 16 kHz audio.
constexpr qsizetype maxSamples = 5 * 60 * 16000;
/// 200 ms of 16 kHz audio.
constexpr qsizetype quietWindow = 3200;
/// How far back from the limit a cut is looked for: one minute.
constexpr qsizetype searchSpan = 60 * 16000;

/// The segments of the samples, in order and without gaps; one segment when they fit; none for no samples.
QList<AudioSegment> cut(const QVector<qint16> &samples, qsizetype maxSamples = AudioSegments::maxSamples,
                        qsizetype window = quietWindow, qsizetype span = searchSpan);
} // namespace AudioSegments
