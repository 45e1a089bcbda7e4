#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

/// Speech audio as both recognisers take it: 16 kHz, mono, signed 16-bit little-endian PCM, kept in WAV files.
namespace WavAudio {
constexpr int sampleRate = 16000;

/// A WAV file's bytes holding the samples.
QByteArray wavBytes(const QVector<qint16> &samples);
/// The header of a WAV file whose data are sampleCount samples, for a writer that streams the samples after it.
QByteArray header(qint64 sampleCount);
/// The header a recorder writes before the samples it streams: its sizes are the largest a WAV file holds, so
/// that a file cut off by a crash still reads as all the samples it got. finalHeader() is written over it once
/// the recording has ended.
QByteArray streamingHeader();
/// The samples of a WAV file in the form above; none for any other form (another rate, channel count or sample
/// size, a compressed format, a missing or cut format chunk). A data chunk cut short, as a recording stopped by a
/// crash leaves it, gives the samples that are there.
std::optional<QVector<qint16>> samples(const QByteArray &wav);
/// Reads and checks a WAV file; none when it cannot be read or is not in the form above.
std::optional<QVector<qint16>> readFile(const QString &path);
} // namespace WavAudio
