#pragma once

#include "app/transcripts/AudioCapture.h"

#include <QFile>
#include <QMediaDevices>

#include <memory>

class QAudioSource;

/// Recording through Qt Multimedia's QAudioSource (PulseAudio on Linux) from the default input.
class QtAudioCapture : public AudioCapture
{
    Q_OBJECT

public:
    explicit QtAudioCapture(QObject *parent = nullptr);
    ~QtAudioCapture() override;

    bool hasInput() const override;
    void start(const QString &wavPath) override;
    void stop() override;

private:
    void reportFailure();

    QMediaDevices m_devices;
    std::unique_ptr<QAudioSource> m_source;
    QFile m_file;
};
