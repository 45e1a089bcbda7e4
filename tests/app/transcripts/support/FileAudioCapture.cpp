/*
 * Plays the microphone's part by writing prepared samples to the WAV path in one go, then putting
 * the final header over the streaming one at the stop.
 */
#include "FileAudioCapture.h"

#include "app/transcripts/TranscriptionError.h"
#include "platform/WavAudio.h"

#include <QFile>

FileAudioCapture::FileAudioCapture(QVector<qint16> samples, QObject *parent)
    : AudioCapture(parent), m_samples(std::move(samples))
{
}

void FileAudioCapture::start(const QString &wavPath)
{
    if (m_refuse) {
        // Cleared before the throw, so one start is refused and the next works.
        m_refuse = false;
        throw TranscriptionError::microphonePermissionDenied();
    }
    ++m_starts;
    m_path = wavPath;
    QFile file(wavPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw TranscriptionError::invalidURL();
    file.write(WavAudio::streamingHeader());
    file.write(reinterpret_cast<const char *>(m_samples.constData()), m_samples.size() * 2);
}

void FileAudioCapture::stop()
{
    QFile file(m_path);
    // ReadWrite does not truncate, so the samples stay.
    if (file.open(QIODevice::ReadWrite))
        file.write(WavAudio::header(m_samples.size()));
}

void FileAudioCapture::setHasInput(bool hasInput)
{
    m_hasInput = hasInput;
    Q_EMIT inputsChanged();
}
