#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QVector>

#include <atomic>
#include <thread>

/// A private PulseAudio daemon (package pulseaudio) in a folder of its own whose default source is a named pipe,
/// the microphone of the capture tests and benchmarks: what is written into the pipe is what the input hears.
/// PULSE_SERVER points at the daemon while the object lives and is restored after.
class PipeMicrophone
{
public:
    /// Starts the daemon with its socket and pipe in the folder and waits up to 10 s for both.
    explicit PipeMicrophone(const QString &root);
    ~PipeMicrophone();

    PipeMicrophone(const PipeMicrophone &) = delete;
    PipeMicrophone &operator=(const PipeMicrophone &) = delete;

    /// True when the daemon's socket and pipe appeared.
    bool started() const { return m_started; }

    /// Writes the 16 kHz mono samples into the pipe at the pace of speech, a tenth of a second every tenth of a
    /// second, from a thread of its own; fed() turns true after the last.
    void feed(QVector<qint16> samples);
    /// Writes silence into the pipe at the pace of speech until the object is destroyed.
    void feedSilence();
    /// The samples given to feed have all been written; a loaded machine may take longer than the audio lasts.
    bool fed() const { return m_fed; }

private:
    void startFeeder(QVector<qint16> samples, bool endless);

    QString m_fifo;
    QByteArray m_oldServer;
    QProcess m_daemon;
    std::thread m_feeder;
    std::atomic<bool> m_feeding{true};
    std::atomic<bool> m_fed{false};
    bool m_started = false;
};
