/*
 * Drives speech recognition from a WAV file to text or an error, through a real backend on
 * loopback whose speech model is a fake endpoint. A test adjusts the settings, calls start() to
 * build the server and the service from them, queues the endpoint's replies and then transcribes.
 * Depending on the mode, the audio goes to the backend or is recognised locally, and the
 * endpoint's request list shows which way it went. The last tests check on their own how long
 * audio is cut into segments.
 */
#include "app/transcripts/SpeechRecognitionService.h"

#include "app/transcripts/AudioSegments.h"
#include "app/transcripts/SpeechRecognitionError.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/UserDefaults.h"
#include "platform/WavAudio.h"
#include "server/BackendServer.h"
#include "support/RunTask.h"
#include "support/TestRecordings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {
using Mode = SpeechRecognitionMode;
using ErrorKind = SpeechRecognitionError::Kind;

// A successful answer from the speech model: HTTP 200 with a JSON object whose "text" holds the
// transcript.
FakeChatEndpoint::Reply text(const QString &text)
{
    return FakeChatEndpoint::status(200, QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson());
}

/// The embedded backend with the fake endpoint as its speech model, a signed-in user, and the service over them.
class SpeechRecognitionTest : public TempFoldersTest
{
protected:
    // The base class comes first because start() and recording() put their files in its data
    // folder. The 300 ms timeout keeps the stalled-server test short.
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        settings.url = endpoint.url();
        settings.sttModel = QStringLiteral("whisper-large-v3");
        settings.timeout = std::chrono::milliseconds(300);
    }

    // Takes things down in the reverse order of use: the service that calls the server, the
    // server, then the folder. The service was built on *defaults, which stays alive until the
    // fixture itself is destroyed.
    void TearDown() override
    {
        service.reset();
        server.reset();
        TempFoldersTest::TearDown();
    }

    // Call this after changing the settings, since the server is constructed from them here, and
    // before using the service, which is null until then.
    void start(Mode mode)
    {
        server = std::make_unique<BackendServer>(dataDir(), settings);
        // Port 0 lets the system pick a free port; the URL below must use the number returned.
        const quint16 port = server->listen(QHostAddress::LocalHost, 0);
        const QString token = server->issueSessionToken(QStringLiteral("ada"), QStringLiteral("ada@example.com"));
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/llm/transcribe").arg(port));
        defaults = std::make_unique<UserDefaults>(QDir(dataDir()).filePath(QStringLiteral("settings.ini")));
        // Captures by value because the source can be called after start() has returned, when its
        // local variables are gone.
        ServerRecognizer::EndpointSource source = [url, token]() -> QCoro::Task<TranscriptionEndpoint> {
            co_return TranscriptionEndpoint{url, token};
        };
        service = std::make_unique<SpeechRecognitionService>(*defaults, std::move(source));
        service->setMode(mode);
    }

    // Writes the samples as a WAV file and returns its path. Each call overwrites the same file,
    // and the data is flushed when the QFile is destroyed on return. EXPECT is used because ASSERT
    // can't be used in a function that returns a value.
    QString recording(const QVector<qint16> &samples) const
    {
        const QString path = QDir(dataDir()).filePath(QStringLiteral("recording.wav"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(WavAudio::wavBytes(samples));
        return path;
    }

    // Runs a transcription that should fail, returns the kind of error and leaves its text in
    // lastMessage. If nothing is thrown, the test is already marked as failed and the returned
    // kind is only a filler.
    ErrorKind failureOf(const QString &path, const QString &language)
    {
        try {
            runTask(service->transcribe(path, language));
        } catch (const SpeechRecognitionError &error) {
            lastMessage = error.message();
            return error.kind();
        }
        ADD_FAILURE() << "no error";
        return ErrorKind::transcriptionFailed;
    }

    LlmSettings settings;
    FakeChatEndpoint endpoint;
    std::unique_ptr<BackendServer> server;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SpeechRecognitionService> service;
    QString lastMessage;
};

TEST_F(SpeechRecognitionTest, AutomaticTakesTheServersSpeechModel)
{
    start(Mode::automatic);
    endpoint.enqueue(text(QStringLiteral("Go forward ten meters.")));
    QStringList texts;
    QObject::connect(service.get(), &SpeechRecognitionService::progressTextChanged,
                     [&] { texts.append(service->progressText()); });
    EXPECT_EQ(runTask(service->transcribe(recording(testRecording()), QStringLiteral("de_DE"))),
              QStringLiteral("Go forward ten meters."));
    // Two changes are expected: the status when work starts and an empty text when it ends.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Transcribing on the server…"), QString()}));
    ASSERT_EQ(endpoint.requests().size(), 1);
    // The form field must hold just "de": the line break right after it rules out the full "de_DE"
    // passed in.
    EXPECT_TRUE(endpoint.requests().first().body.contains("name=\"language\"\r\n\r\nde\r\n"));
    EXPECT_FALSE(service->isTranscribing());
}

TEST_F(SpeechRecognitionTest, AutomaticWithoutASpeechModelRecognisesOnThisComputer)
{
    // Must come before start(). With no model, automatic mode still announces the server first,
    // then falls back to local recognition without a request reaching the endpoint.
    settings.sttModel.clear();
    start(Mode::automatic);
    QStringList texts;
    QObject::connect(service.get(), &SpeechRecognitionService::progressTextChanged,
                     [&] { texts.append(service->progressText()); });
    EXPECT_EQ(runTask(service->transcribe(recording(testRecording()), QStringLiteral("en_US"))),
              QStringLiteral("go forward ten meters"));
    EXPECT_TRUE(endpoint.requests().isEmpty());
    // The least possible is the server status, the local 100 % and the final clearing.
    ASSERT_GE(texts.size(), 3);
    EXPECT_EQ(texts.first(), QStringLiteral("Transcribing on the server…"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Transcribing on this computer… 100 %")));
    EXPECT_EQ(texts.last(), QString());
}

TEST_F(SpeechRecognitionTest, DeviceNeverSendsAudio)
{
    // The server does have a speech model here, so the empty request list is due to the mode and
    // not to a missing model.
    start(Mode::device);
    EXPECT_EQ(runTask(service->transcribe(recording(testRecording()), QStringLiteral("en"))),
              QStringLiteral("go forward ten meters"));
    EXPECT_TRUE(endpoint.requests().isEmpty());
}

// One setup and the exact error it must give. speechModel set to false clears the model name
// before the server is built.
struct FailureCase
{
    const char *name;
    Mode mode;
    bool speechModel;
    const char *language;
    ErrorKind kind;
    const char *message;
};

// Adds the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second copy of that base.
class SpeechRecognitionFailure : public SpeechRecognitionTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(SpeechRecognitionFailure, SaysWhy)
{
    if (!GetParam().speechModel)
        settings.sttModel.clear();
    start(GetParam().mode);
    // Queued for every case, but only "server_fails" expects to see it. A case that wrongly
    // reached the endpoint would report HTTP 500 instead of its own message.
    endpoint.enqueue(FakeChatEndpoint::status(500));
    EXPECT_EQ(failureOf(recording(testRecording()), QString::fromUtf8(GetParam().language)), GetParam().kind);
    EXPECT_EQ(lastMessage, QString::fromUtf8(GetParam().message));
    EXPECT_FALSE(service->isTranscribing());
    EXPECT_TRUE(service->progressText().isEmpty());
}

// Local recognition refuses German, so automatic mode without a speech model has nothing left to
// try. In "server_fails" the language is English, yet the HTTP 500 is reported and not hidden by a
// local retry: automatic mode falls back for a missing model, not for a failing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeechRecognitionFailure,
    ::testing::Values(
        FailureCase{"off", Mode::off, true, "en", ErrorKind::notAuthorized,
                    "Speech recognition permission is required. Please enable it in Settings."},
        FailureCase{"server_without_speech_model", Mode::server, false, "en", ErrorKind::recognizerUnavailable,
                    "Speech recognition is not available on this device."},
        FailureCase{"device_in_german", Mode::device, true, "de", ErrorKind::recognizerUnavailable,
                    "Speech recognition is not available on this device."},
        FailureCase{"automatic_in_german_without_speech_model", Mode::automatic, false, "de",
                    ErrorKind::recognizerUnavailable, "Speech recognition is not available on this device."},
        FailureCase{"server_fails", Mode::automatic, true, "en", ErrorKind::transcriptionFailed,
                    "Transcription failed: The speech recognition service failed (HTTP 500)."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SpeechRecognitionTest, DailyMinutesUsedUp)
{
    // An allowance of one second is too little for the recording, so the server's refusal has to
    // reach the user as readable text.
    settings.dailyAudioSeconds = 1;
    start(Mode::server);
    EXPECT_EQ(failureOf(recording(testRecording()), QStringLiteral("en")), ErrorKind::transcriptionFailed);
    EXPECT_EQ(lastMessage, QStringLiteral("Transcription failed: Today's minutes of server transcription are used up."));
}

TEST_F(SpeechRecognitionTest, StalledServerFails)
{
    start(Mode::server);
    FakeChatEndpoint::Reply silent;
    // The endpoint takes the request and never answers, so the 300 ms timeout from SetUp() has to
    // end the wait.
    silent.silent = true;
    endpoint.enqueue(silent);
    EXPECT_EQ(failureOf(recording(testRecording()), QStringLiteral("en")), ErrorKind::transcriptionFailed);
    EXPECT_EQ(lastMessage, QStringLiteral("Transcription failed: The speech recognition service did not answer in time."));
}

TEST_F(SpeechRecognitionTest, UnreadableRecordingFails)
{
    start(Mode::device);
    // Nothing ever writes this file, so the failure comes from reading it, before any recognition.
    EXPECT_EQ(failureOf(QDir(dataDir()).filePath(QStringLiteral("missing.wav")), QStringLiteral("en")),
              ErrorKind::transcriptionFailed);
    EXPECT_EQ(lastMessage, QStringLiteral("Transcription failed: the recording could not be read."));
}

TEST_F(SpeechRecognitionTest, LongRecordingGoesInPiecesOfAtMostFiveMinutes)
{
    start(Mode::server);
    endpoint.enqueue(text(QStringLiteral("first")));
    endpoint.enqueue(text(QStringLiteral("second")));
    // Ten seconds over the limit, 310 s in all. A cut in the last minute of the first piece,
    // between 240 s and 300 s, leaves 10 s to 70 s, so two pieces come out wherever it falls.
    // Their texts are joined in order with a space.
    QVector<qint16> samples(AudioSegments::maxSamples + 10 * WavAudio::sampleRate, 1000);
    EXPECT_EQ(runTask(service->transcribe(recording(samples), QStringLiteral("en"))), QStringLiteral("first second"));
    ASSERT_EQ(endpoint.requests().size(), 2);
}

TEST(AudioSegments, CutInTheQuietestWindowOfTheLastMinute)
{
    const qsizetype rate = WavAudio::sampleRate;
    // 601 s of even loudness. After a first cut near 270 s about 331 s remain, still over the
    // five-minute limit, so a second cut is needed and three segments result.
    QVector<qint16> samples(AudioSegments::maxSamples * 2 + rate, 2000);
    // Quiet 200 ms at 4:30 in the first segment, and a quieter stretch before the last minute that must not be used.
    std::fill(samples.begin() + 270 * rate, samples.begin() + 270 * rate + AudioSegments::quietWindow, qint16(10));
    std::fill(samples.begin() + 100 * rate, samples.begin() + 101 * rate, qint16(0));
    const QList<AudioSegment> segments = AudioSegments::cut(samples);
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments.at(0).start, 0);
    // The cut falls in the middle of the quiet window, at 270.1 s, so half of the pause goes to
    // each side.
    EXPECT_EQ(segments.at(0).length, 270 * rate + AudioSegments::quietWindow / 2);
    qsizetype total = 0;
    for (const AudioSegment &segment : segments) {
        // Each segment must start where the one before ended, so no sample is lost or sent twice.
        EXPECT_EQ(segment.start, total);
        EXPECT_LE(segment.length, AudioSegments::maxSamples);
        total += segment.length;
    }
    EXPECT_EQ(total, samples.size());
}

TEST(AudioSegments, ShortAndEmptyRecordings)
{
    EXPECT_TRUE(AudioSegments::cut({}).isEmpty());
    // Exactly at the limit: the recording must stay whole, with no empty second segment.
    const QList<AudioSegment> one = AudioSegments::cut(QVector<qint16>(AudioSegments::maxSamples, 5));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.first().length, AudioSegments::maxSamples);
}
} // namespace
