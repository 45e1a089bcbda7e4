#pragma once

#include <QObject>
#include <QString>

/// Records the microphone as 16 kHz mono 16-bit PCM into a WAV file. The recording service owns one; tests give
/// it one that copies prepared samples.
class AudioCapture : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// True when the system offers an audio input.
    virtual bool hasInput() const = 0;
    /// Starts recording into the file, replacing it. Throws TranscriptionError: microphoneUnavailable without an
    /// input, microphonePermissionDenied when the input will not open, invalidURL when the file cannot be made.
    virtual void start(const QString &wavPath) = 0;
    /// Ends the recording and completes the file's header.
    virtual void stop() = 0;

Q_SIGNALS:
    /// The system's audio inputs changed (one was plugged in or removed).
    void inputsChanged();
    /// The input failed while recording; the file holds what came before.
    void failed();
};
