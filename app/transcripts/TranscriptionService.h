#pragma once

#include "Models/TranscriptData.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class AudioCapture;
class SpeechRecognitionService;

/// Records a voice note for one document and turns it into that document's transcript. The recording is kept in
/// the data folder's "recordings" (mode 0700) as "<document id>.wav" until its transcript is saved, so a failed
/// recognition, a failed save or a quit loses nothing: the kept recording can be transcribed again or discarded,
/// also after a restart. One recording at a time in the application; stopping saves the transcript to the
/// document the recording was started for, whichever document is shown then. Main thread only.
class TranscriptionService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(double recordingDuration READ recordingDuration NOTIFY recordingDurationChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(QUuid recordingDocument READ recordingDocument NOTIFY recordingDocumentChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool hasMicrophone READ hasMicrophone NOTIFY hasMicrophoneChanged)

public:
    /// How often the elapsed time is refreshed while recording.
    static constexpr std::chrono::milliseconds durationInterval{100};

    /// Takes the capture; the recogniser is held, not owned.
    TranscriptionService(std::unique_ptr<AudioCapture> capture, SpeechRecognitionService &recognition,
                         QObject *parent = nullptr);
    ~TranscriptionService() override;

    /// The folder that keeps recordings until their transcripts are saved.
    static QString recordingsFolder();
    /// Where the document's recording is kept.
    static QString recordingPath(const QUuid &documentId);

    bool isRecording() const { return m_isRecording; }
    /// Seconds since the recording started, refreshed every durationInterval.
    double recordingDuration() const { return m_recordingDuration; }
    /// True while a recording is being turned into text and saved.
    bool isTranscribing() const { return m_isTranscribing; }
    /// The document the current recording or transcription belongs to; null when none.
    QUuid recordingDocument() const { return m_document; }
    /// The text of the last failure of a recording, recognition or save; empty after a success.
    const QString &error() const { return m_error; }
    /// False while the system offers no audio input.
    bool hasMicrophone() const { return m_hasMicrophone; }
    SpeechRecognitionService &recognition() const { return m_recognition; }

    /// True when a recording of the document waits to be transcribed (not the one being recorded or transcribed).
    bool hasKeptRecording(const QUuid &documentId) const;

    /// Starts recording for the document. Ignored while another recording or transcription runs. Throws
    /// TranscriptionError (no microphone, an input that will not open, no recording file).
    void startRecording(const QUuid &documentId);
    /// Stops the recording, recognises it and saves the transcript for the document it was started for, then
    /// removes the recording. Throws TranscriptionError notRecording when nothing records, and the failure of
    /// the recognition (SpeechRecognitionError) or of the save (TranscriptStorageError), keeping the recording.
    QCoro::Task<TranscriptData> stopRecordingAndTranscribe(std::optional<QString> language = std::nullopt);
    /// Recognises the document's kept recording and saves its transcript, as stop does.
    QCoro::Task<TranscriptData> transcribeKeptRecording(QUuid documentId, std::optional<QString> language = std::nullopt);
    /// Removes the document's kept recording.
    void discardRecording(const QUuid &documentId);

    /// Tests shorten the refresh of the elapsed time.
    void setDurationInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

Q_SIGNALS:
    void isRecordingChanged();
    void recordingDurationChanged();
    void isTranscribingChanged();
    void recordingDocumentChanged();
    void errorChanged();
    void hasMicrophoneChanged();
    /// A kept recording appeared or went away (after a failure, a retry, a discard).
    void keptRecordingsChanged();

private:
    QCoro::Task<TranscriptData> transcribeAndSave(QUuid documentId, QDateTime recordedAt,
                                                  std::optional<QString> language);
    void refreshDuration();
    void setRecording(bool recording);
    void setTranscribing(bool transcribing);
    void setDocument(const QUuid &documentId);
    void setError(const QString &error);
    void setDuration(double seconds);
    void updateMicrophone();

    std::unique_ptr<AudioCapture> m_capture;
    SpeechRecognitionService &m_recognition;
    QTimer m_timer;
    bool m_isRecording = false;
    bool m_isTranscribing = false;
    double m_recordingDuration = 0;
    QUuid m_document;
    QDateTime m_startedAt;
    QString m_error;
    bool m_hasMicrophone = false;
};
