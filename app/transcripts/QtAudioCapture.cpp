/*
 * Streams the default input into a WAV file whose header is written twice. start() writes a
 * provisional header and lets the audio source append samples behind it; stop() works out the
 * sample count from the file size and overwrites the header. The source writes through a pointer
 * to m_file, so it is torn down before the file is closed.
 */
#include "app/transcripts/QtAudioCapture.h"

#include "app/transcripts/TranscriptionError.h"
#include "platform/WavAudio.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>

namespace {
QAudioFormat speechFormat()
{
    QAudioFormat format;
    format.setSampleRate(WavAudio::sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}
} // namespace

QtAudioCapture::QtAudioCapture(QObject *parent) : AudioCapture(parent)
{
    connect(&m_devices, &QMediaDevices::audioInputsChanged, this, &AudioCapture::inputsChanged);
}

QtAudioCapture::~QtAudioCapture()
{
    stop();
}

bool QtAudioCapture::hasInput() const
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

void QtAudioCapture::start(const QString &wavPath)
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw TranscriptionError::microphoneUnavailable();
    if (!device.isFormatSupported(speechFormat()))
        throw TranscriptionError::microphonePermissionDenied();
    m_file.setFileName(wavPath);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw TranscriptionError::invalidURL();
    m_file.write(WavAudio::streamingHeader());
    m_source = std::make_unique<QAudioSource>(device, speechFormat());
    // The source writes the samples into the file as they come (push mode).
    m_source->start(&m_file);
    if (m_source->error() != QAudio::NoError) {
        m_source.reset();
        m_file.close();
        throw TranscriptionError::microphonePermissionDenied();
    }
    // Connected after the start check, so a failure to start is thrown and not also signalled. A
    // normal stop carries no error and stays silent.
    connect(m_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError)
            reportFailure();
    });
}

void QtAudioCapture::stop()
{
    // Without a source nothing is being recorded, so a repeated call leaves the finished file
    // alone.
    if (!m_source)
        return;
    m_source->stop();
    m_source.reset();
    // Two bytes per mono sample: 32,000 bytes behind the header give 16,000. This relies on the
    // provisional header being as long as header(0).
    const qint64 sampleCount = (m_file.size() - WavAudio::header(0).size()) / 2;
    m_file.seek(0);
    m_file.write(WavAudio::header(sampleCount));
    m_file.close();
}

// Leaves source and file open; stop() still has to run to complete the header.
void QtAudioCapture::reportFailure()
{
    Q_EMIT failed();
}
