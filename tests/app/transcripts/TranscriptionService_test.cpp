/*
 * Runs the transcription service from microphone to stored transcript, with prepared samples in
 * place of a microphone and a clock moved by hand. Starting a recording ties it to one document;
 * stopping it recognizes the speech, saves the transcript and then removes the audio file. The
 * failure tests break one step at a time and check that the audio survives until a transcript is
 * saved or the recording is discarded. Recognition is shared by reference, so a test can switch
 * its mode between the steps.
 */
#include "app/transcripts/TranscriptionService.h"

#include "app/transcripts/SpeechRecognitionError.h"
#include "app/transcripts/SpeechRecognitionService.h"
#include "app/transcripts/TranscriptStorage.h"
#include "app/transcripts/TranscriptionError.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "support/FileAudioCapture.h"
#include "support/RunTask.h"
#include "support/TestRecordings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
const QUuid documentA = QUuid::fromString(QStringLiteral("{aaaaaaaa-0000-4000-8000-000000000001}"));
const QUuid documentB = QUuid::fromString(QStringLiteral("{bbbbbbbb-0000-4000-8000-000000000002}"));

/// The service over a capture fed goforward.raw and on-device recognition, with a manual clock.
class TranscriptionServiceTest : public TempFoldersTest
{
protected:
    // Builds from the bottom up: the settings go into the recognition, and the recognition into
    // the service. The capture is moved into the service, so a plain pointer to it is taken first
    // for the tests to steer it.
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(dataDir()).filePath(QStringLiteral("settings.ini")));
        // The co_return is never reached, but it makes the lambda a coroutine, so the exception is
        // carried by the task to whoever awaits it instead of leaving the call itself.
        ServerRecognizer::EndpointSource none = []() -> QCoro::Task<TranscriptionEndpoint> {
            throw std::runtime_error("no session");
            co_return TranscriptionEndpoint{};
        };
        recognition = std::make_unique<SpeechRecognitionService>(*defaults, std::move(none));
        recognition->setMode(SpeechRecognitionMode::device);
        auto fileCapture = std::make_unique<FileAudioCapture>(testRecording());
        capture = fileCapture.get();
        service = std::make_unique<TranscriptionService>(std::move(fileCapture), *recognition);
    }

    // The service refers to the recognition, so it goes first.
    void TearDown() override
    {
        service.reset();
        recognition.reset();
        TempFoldersTest::TearDown();
    }

    ManualClock clock{QDateTime(QDate(2025, 3, 1), QTime(10, 0, 0), Qt::UTC)};
    // Declared after the clock so that it is destroyed before it; the installed clock never
    // outlives its object.
    ScopedClock installed{clock};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SpeechRecognitionService> recognition;
    // Owned by the service, and dangling once that service is reset.
    FileAudioCapture *capture = nullptr;
    std::unique_ptr<TranscriptionService> service;
};

TEST_F(TranscriptionServiceTest, StopSavesTheTranscriptAndThenRemovesTheRecording)
{
    service->startRecording(documentA);
    EXPECT_TRUE(service->isRecording());
    // The mask covers the permission bits of group and others: none of them may reach the recorded
    // audio.
    EXPECT_EQ(QFileInfo(TranscriptionService::recordingsFolder()).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(TranscriptionService::recordingsFolder()).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser | QFileDevice::ExeUser);
    // The clock moves 83.4 seconds, yet the duration below comes from the samples, their count
    // divided by 16000 per second, and recordedAt is the moment of the start, not of the stop.
    clock.advance(83'400);
    const TranscriptData transcript = runTask(service->stopRecordingAndTranscribe());
    EXPECT_EQ(transcript.text, QStringLiteral("go forward ten meters"));
    EXPECT_EQ(transcript.recordedAt, QDateTime(QDate(2025, 3, 1), QTime(10, 0, 0), Qt::UTC));
    EXPECT_NEAR(transcript.duration, testRecording().size() / 16000.0, 1e-9);
    EXPECT_FALSE(transcript.isProcessed);
    const std::optional<TranscriptData> stored = TranscriptStorage::shared().load(documentA);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text, transcript.text);
    EXPECT_FALSE(QFileInfo::exists(TranscriptionService::recordingPath(documentA)));
    EXPECT_FALSE(service->isRecording());
    EXPECT_FALSE(service->isTranscribing());
    EXPECT_TRUE(service->recordingDocument().isNull());
}

TEST_F(TranscriptionServiceTest, RecordingBelongsToTheDocumentItWasStartedFor)
{
    service->startRecording(documentA);
    // The second start is ignored without an exception; the capture is not started again and the
    // first document keeps the recording.
    service->startRecording(documentB); // another document is shown: one recording at a time
    EXPECT_EQ(capture->starts(), 1);
    EXPECT_EQ(service->recordingDocument(), documentA);
    runTask(service->stopRecordingAndTranscribe());
    EXPECT_TRUE(TranscriptStorage::shared().exists(documentA));
    EXPECT_FALSE(TranscriptStorage::shared().exists(documentB));
}

TEST_F(TranscriptionServiceTest, FailedRecognitionKeepsTheRecordingForALaterTry)
{
    // Recording works with recognition off; the failure comes at the stop, after the audio is on
    // the disk.
    recognition->setMode(SpeechRecognitionMode::off);
    service->startRecording(documentA);
    // A recording still running does not count as kept.
    EXPECT_FALSE(service->hasKeptRecording(documentA));
    EXPECT_THROW(runTask(service->stopRecordingAndTranscribe()), SpeechRecognitionError);
    EXPECT_EQ(service->error(), QStringLiteral("Speech recognition permission is required. Please enable it in Settings."));
    EXPECT_TRUE(service->hasKeptRecording(documentA));
    EXPECT_FALSE(TranscriptStorage::shared().exists(documentA));

    // A restart: a new service finds the recording.
    service.reset();
    // This capture has no samples, so the text recognized below can come only from the file the
    // first service left behind.
    service = std::make_unique<TranscriptionService>(std::make_unique<FileAudioCapture>(QVector<qint16>()), *recognition);
    ASSERT_TRUE(service->hasKeptRecording(documentA));
    recognition->setMode(SpeechRecognitionMode::device);
    EXPECT_EQ(runTask(service->transcribeKeptRecording(documentA)).text, QStringLiteral("go forward ten meters"));
    EXPECT_FALSE(service->hasKeptRecording(documentA));
    EXPECT_TRUE(service->error().isEmpty());
}

TEST_F(TranscriptionServiceTest, FailedSaveKeepsTheRecording)
{
    // A plain file takes the folder's place, so recognition succeeds and the save is what fails.
    QDir(documentsDir()).removeRecursively();
    QFile blocker(documentsDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // the Documents folder cannot be made
    blocker.close();
    service->startRecording(documentA);
    EXPECT_ANY_THROW(runTask(service->stopRecordingAndTranscribe()));
    EXPECT_FALSE(service->error().isEmpty());
    EXPECT_TRUE(service->hasKeptRecording(documentA));
    service->discardRecording(documentA);
    EXPECT_FALSE(service->hasKeptRecording(documentA));
}

TEST_F(TranscriptionServiceTest, NoMicrophoneRefusesTheStartUntilOneIsPluggedIn)
{
    QSignalSpy changes(service.get(), &TranscriptionService::hasMicrophoneChanged);
    capture->setHasInput(false);
    EXPECT_FALSE(service->hasMicrophone());
    try {
        service->startRecording(documentA);
        // Without this a start that does not throw would pass unnoticed.
        FAIL() << "started";
    } catch (const TranscriptionError &error) {
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::microphoneUnavailable);
        EXPECT_EQ(error.message(), QStringLiteral("No microphone was found."));
    }
    capture->setHasInput(true);
    EXPECT_TRUE(service->hasMicrophone());
    // One signal for the loss of the microphone and one for its return; the refused start adds
    // none.
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(TranscriptionServiceTest, RefusedStartLeavesTheServiceIdle)
{
    capture->refuseNextStart();
    EXPECT_THROW(service->startRecording(documentA), TranscriptionError);
    EXPECT_FALSE(service->isRecording());
    // With nothing recording, a stop throws instead of returning an empty transcript.
    EXPECT_THROW(runTask(service->stopRecordingAndTranscribe()), TranscriptionError);
}

TEST_F(TranscriptionServiceTest, ElapsedTimeFollowsTheClock)
{
    // A short interval keeps the wait brief. The clock stands still after the advance, and 1.5 has
    // an exact binary form, so comparing with == is sound.
    service->setDurationInterval(std::chrono::milliseconds(1));
    service->startRecording(documentA);
    clock.advance(1500);
    EXPECT_TRUE(waitUntil([&] { return service->recordingDuration() == 1.5; }));
}
} // namespace
