#pragma once

#include "app/transcripts/AudioCapture.h"

#include <QVector>

/// A capture that "records" prepared samples: start writes them after the streaming header, stop completes the
/// header, as the real capture leaves its file.
class FileAudioCapture : public AudioCapture
{
    Q_OBJECT

public:
    explicit FileAudioCapture(QVector<qint16> samples, QObject *parent = nullptr);

    bool hasInput() const override { return m_hasInput; }
    void start(const QString &wavPath) override;
    void stop() override;

    /// Plugs the microphone in or out.
    void setHasInput(bool hasInput);
    /// The next start fails as an input that will not open.
    void refuseNextStart() { m_refuse = true; }
    int starts() const { return m_starts; }

private:
    QVector<qint16> m_samples;
    QString m_path;
    bool m_hasInput = true;
    bool m_refuse = false;
    int m_starts = 0;
};
