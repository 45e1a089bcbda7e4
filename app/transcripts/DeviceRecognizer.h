#pragma once

#include <QObject>
#include <QVector>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>

/// Runs pocketsphinx on a worker thread, one recognition at a time, and reports its progress on the main thread.
/// Destroying it while a recognition runs stops the worker at its next piece of audio.
class DeviceRecognizer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

public:
    explicit DeviceRecognizer(QObject *parent = nullptr);
    ~DeviceRecognizer() override;

    /// True when the US English model is installed.
    static bool isAvailable();

    /// The share of the current recognition done, 0 to 1; 0 while none runs.
    double progress() const { return m_progress; }

    /// The text of 16 kHz mono samples. Throws SpeechRecognitionError: recognizerUnavailable without the model,
    /// transcriptionFailed when the recogniser cannot start.
    QCoro::Task<QString> transcribe(QVector<qint16> samples);

Q_SIGNALS:
    void progressChanged();

private:
    void setProgress(double progress);

    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    double m_progress = 0;
};
