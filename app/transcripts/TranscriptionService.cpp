/*
 * Takes a voice note from the microphone to a stored transcript, with a WAV file named by the
 * document id as the copy that survives a failure. Starting opens the capture and the clock;
 * stopping closes them and, like a retry of a kept recording, hands over to transcribeAndSave,
 * which recognises, saves and only then deletes the file. The two busy flags and m_document say
 * what is running and for whom, and new work is refused while either flag is set. The setters emit
 * only on a real change, so views can simply follow the signals.
 */
#include "app/transcripts/TranscriptionService.h"

#include "app/transcripts/AudioCapture.h"
#include "app/transcripts/SpeechRecognitionService.h"
#include "app/transcripts/TranscriptStorage.h"
#include "app/transcripts/TranscriptionError.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"
#include "platform/WavAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

TranscriptionService::TranscriptionService(std::unique_ptr<AudioCapture> capture,
                                           SpeechRecognitionService &recognition, QObject *parent)
    : QObject(parent), m_capture(std::move(capture)), m_recognition(recognition)
{
    // The unique_ptr owns the capture; a QObject parent would delete it a second time.
    m_capture->setParent(nullptr);
    m_timer.setInterval(durationInterval);
    connect(&m_timer, &QTimer::timeout, this, &TranscriptionService::refreshDuration);
    connect(m_capture.get(), &AudioCapture::inputsChanged, this, &TranscriptionService::updateMicrophone);
    connect(m_capture.get(), &AudioCapture::failed, this,
            [this] { setError(TranscriptionError::recordingFailed().message()); });
    m_hasMicrophone = m_capture->hasInput();
}

TranscriptionService::~TranscriptionService()
{
    // A recording still running at quit is closed so that its file stays readable and is offered again.
    if (m_isRecording)
        m_capture->stop();
}

QString TranscriptionService::recordingsFolder()
{
    return QDir(Paths::dataDir()).filePath(QStringLiteral("recordings"));
}

QString TranscriptionService::recordingPath(const QUuid &documentId)
{
    return QDir(recordingsFolder()).filePath(Uuid::text(documentId) + QStringLiteral(".wav"));
}

bool TranscriptionService::hasKeptRecording(const QUuid &documentId) const
{
    // While a recording is in use its file is already on disk, so the file's existence alone would
    // offer it for a retry too early.
    if ((m_isRecording || m_isTranscribing) && documentId == m_document)
        return false;
    return QFileInfo::exists(recordingPath(documentId));
}

void TranscriptionService::startRecording(const QUuid &documentId)
{
    if (m_isRecording || m_isTranscribing)
        return;
    if (!m_capture->hasInput())
        throw TranscriptionError::microphoneUnavailable();
    if (!Paths::makePrivateFolder(recordingsFolder()))
        throw TranscriptionError::invalidURL();
    // The capture starts before any member changes, so an exception here leaves the service idle
    // with its earlier document and duration.
    m_capture->start(recordingPath(documentId));
    m_startedAt = Clock::current().now();
    // The document is set before the recording flag, so slots of isRecordingChanged already read
    // the right owner.
    setDocument(documentId);
    setDuration(0);
    setError(QString());
    setRecording(true);
    m_timer.start();
}

// As this is a coroutine, its exceptions, including notRecording, reach the caller when the task
// is awaited and not at the call.
QCoro::Task<TranscriptData> TranscriptionService::stopRecordingAndTranscribe(std::optional<QString> language)
{
    if (!m_isRecording)
        throw TranscriptionError::notRecording();
    m_capture->stop();
    m_timer.stop();
    // The last tick may be up to one timer interval old, so the final length is measured once
    // more.
    refreshDuration();
    setRecording(false);
    co_return co_await transcribeAndSave(m_document, m_startedAt, std::move(language));
}

QCoro::Task<TranscriptData> TranscriptionService::transcribeKeptRecording(QUuid documentId,
                                                                          std::optional<QString> language)
{
    if (m_isRecording || m_isTranscribing)
        throw TranscriptionError::notRecording();
    const QFileInfo file(recordingPath(documentId));
    if (!file.exists())
        throw TranscriptionError::invalidURL();
    setDocument(documentId);
    // Some file systems record no creation time; the last modification then stands in for it.
    const QDateTime recordedAt = file.birthTime().isValid() ? file.birthTime() : file.lastModified();
    co_return co_await transcribeAndSave(documentId, recordedAt.toUTC(), std::move(language));
}

QCoro::Task<TranscriptData> TranscriptionService::transcribeAndSave(QUuid documentId, QDateTime recordedAt,
                                                                    std::optional<QString> language)
{
    // The service can be destroyed while recognition is awaited, so this pointer is tested before
    // the state setters below run.
    const QPointer<TranscriptionService> self(this);
    const QString path = recordingPath(documentId);
    setTranscribing(true);
    // The exception is held until after the try block, so that success and failure share the same
    // resetting of state before it is thrown on.
    std::exception_ptr failure;
    std::optional<TranscriptData> transcript;
    try {
        const QString text = co_await m_recognition.transcribe(path, std::move(language));
        // The length from the file's size: reading the samples a second time would stall the UI thread.
        const qint64 sampleBytes = QFileInfo(path).size() - WavAudio::header(0).size();
        // Samples take two bytes each: 96000 bytes after the header are 48000 samples, which the
        // sample rate turns into seconds. A file with nothing after its header uses the last
        // measured duration.
        const double duration = sampleBytes > 0 ? double(sampleBytes / 2) / WavAudio::sampleRate : m_recordingDuration;
        transcript.emplace(Uuid::random(), text, recordedAt, duration, false, std::nullopt);
        TranscriptStorage::shared().save(*transcript, documentId);
    } catch (...) {
        failure = std::current_exception();
    }
    // With the service gone there is no state to reset; the failure is passed on and the recording
    // stays on disk.
    if (failure && !self)
        std::rethrow_exception(failure);
    // The transcript was saved even though the service is gone, so the recording is no longer
    // needed.
    if (!self) {
        QFile::remove(path);
        co_return *transcript;
    }
    setTranscribing(false);
    setDocument(QUuid());
    if (failure) {
        // The error is set before the signal, so a view reacting to the kept recording can already
        // show why it was kept.
        setError(errorDescription(failure));
        Q_EMIT keptRecordingsChanged();
        std::rethrow_exception(failure);
    }
    // Only now that the transcript is saved does the recording go.
    QFile::remove(path);
    setError(QString());
    // Slots run by setTranscribing(false) still found the file and took it for a kept recording;
    // this makes them look again now that it is removed.
    Q_EMIT keptRecordingsChanged();
    co_return *transcript;
}

void TranscriptionService::discardRecording(const QUuid &documentId)
{
    if ((m_isRecording || m_isTranscribing) && documentId == m_document)
        return;
    QFile::remove(recordingPath(documentId));
    Q_EMIT keptRecordingsChanged();
}

void TranscriptionService::refreshDuration()
{
    // m_startedAt is invalid until the first recording starts. A difference of 1500 ms becomes 1.5
    // seconds.
    if (m_startedAt.isValid())
        setDuration(double(m_startedAt.msecsTo(Clock::current().now())) / 1000.0);
}

void TranscriptionService::setRecording(bool recording)
{
    if (recording == m_isRecording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
}

void TranscriptionService::setTranscribing(bool transcribing)
{
    if (transcribing == m_isTranscribing)
        return;
    m_isTranscribing = transcribing;
    Q_EMIT isTranscribingChanged();
}

void TranscriptionService::setDocument(const QUuid &documentId)
{
    if (documentId == m_document)
        return;
    m_document = documentId;
    Q_EMIT recordingDocumentChanged();
}

void TranscriptionService::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void TranscriptionService::setDuration(double seconds)
{
    if (seconds == m_recordingDuration)
        return;
    m_recordingDuration = seconds;
    Q_EMIT recordingDurationChanged();
}

void TranscriptionService::updateMicrophone()
{
    // The capture's signal says only that the inputs changed, so availability is asked for again
    // and compared.
    const bool available = m_capture->hasInput();
    if (available == m_hasMicrophone)
        return;
    m_hasMicrophone = available;
    Q_EMIT hasMicrophoneChanged();
}
