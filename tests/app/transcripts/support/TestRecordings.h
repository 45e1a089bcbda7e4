#pragma once

#include <QFile>
#include <QVector>

#include <cstring>

/// The samples of a raw 16 kHz recording of pocketsphinx's test data ("goforward.raw": "go forward ten meters").
inline QVector<qint16> testRecording(const char *name = "goforward.raw")
{
    QFile file(QStringLiteral("/usr/share/pocketsphinx/test/data/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QVector<qint16> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * 2);
    return samples;
}
