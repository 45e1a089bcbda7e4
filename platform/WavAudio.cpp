/*
 * Writes and reads 16-bit mono PCM in WAV form. Both writers of headers share header(), and
 * samples() walks the chunks of a file until it meets the data, which must come after a fitting
 * format chunk. All numbers pass through the little-endian helpers, so the bytes are the same on
 * any host.
 */
#include "platform/WavAudio.h"

#include <QFile>
#include <QtEndian>

namespace {
void appendU32(QByteArray &bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

void appendU16(QByteArray &bytes, quint16 value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

quint32 u32At(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 u16At(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

bool isSpeechFormat(const QByteArray &bytes, qsizetype at, quint32 size)
{
    // The size test comes first: with the caller's bounds check it keeps the reads, which end at
    // byte 16, inside the chunk.
    return size >= 16 && u16At(bytes, at) == 1 && u16At(bytes, at + 2) == 1 &&
           u32At(bytes, at + 4) == quint32(WavAudio::sampleRate) && u16At(bytes, at + 14) == 16;
}
} // namespace

namespace WavAudio {
QByteArray header(qint64 sampleCount)
{
    const quint32 dataBytes = quint32(sampleCount * 2);
    QByteArray bytes("RIFF");
    // The size counts all that follows it: 4 bytes of "WAVE", 24 of format chunk, 8 of data chunk
    // header, then the samples.
    appendU32(bytes, 36 + dataBytes);
    bytes.append("WAVEfmt ");
    appendU32(bytes, 16);
    appendU16(bytes, 1); // PCM
    appendU16(bytes, 1); // mono
    appendU32(bytes, sampleRate);
    appendU32(bytes, sampleRate * 2);
    appendU16(bytes, 2);
    appendU16(bytes, 16);
    bytes.append("data");
    appendU32(bytes, dataBytes);
    return bytes;
}

QByteArray streamingHeader()
{
    // Gives 1073741805 samples, so 2147483610 data bytes and a RIFF size of 2147483646, still
    // within a signed 32-bit number.
    return header((0x7fffffffLL - 36) / 2);
}

QByteArray wavBytes(const QVector<qint16> &samples)
{
    QByteArray bytes = header(samples.size());
    const qsizetype headerSize = bytes.size();
    if (samples.isEmpty())
        return bytes; // an empty list has no buffer to copy from
    bytes.resize(headerSize + samples.size() * 2);
    qToLittleEndian<qint16>(samples.constData(), samples.size(), bytes.data() + headerSize);
    return bytes;
}

std::optional<QVector<qint16>> samples(const QByteArray &wav)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    bool formatSeen = false;
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = u32At(wav, at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            if (body + qsizetype(size) > wav.size() || !isSpeechFormat(wav, body, size))
                return std::nullopt;
            formatSeen = true;
        } else if (id == "data") {
            // A recorder stopped by a crash leaves the size it wrote first; take the samples that are there.
            if (!formatSeen || size % 2 != 0)
                return std::nullopt;
            // With 101 bytes left and a larger declared size, this gives 50 samples and drops the
            // odd byte.
            const qsizetype count = std::min<qsizetype>(size, wav.size() - body) / 2;
            QVector<qint16> result(count);
            for (qsizetype i = 0; i < count; ++i)
                result[i] = qint16(u16At(wav, body + 2 * i));
            return result;
        }
        // Chunks are padded to even length: a 5-byte body at 20 puts the next chunk at 26.
        at = body + qsizetype(size) + (size % 2);
    }
    return std::nullopt;
}

std::optional<QVector<qint16>> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return samples(file.readAll());
}
} // namespace WavAudio
