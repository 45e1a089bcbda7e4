#include "app/transcripts/QtAudioCapture.h"

#include "app/transcripts/PocketSphinx.h"
#include "app/transcripts/TranscriptionError.h"
#include "platform/WavAudio.h"
#include "support/PipeMicrophone.h"
#include "support/RunTask.h"
#include "support/TestRecordings.h"
#include "support/TestSupport.h"

#include <QDir>

#include <atomic>
#include <optional>

#include <gtest/gtest.h>

namespace {
/// Without a sound server (PULSE_SERVER names none here) the system offers no input.
class QtAudioCaptureWithoutSoundServer : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        m_oldServer = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", QDir(dataDir()).filePath(QStringLiteral("no-server")).toUtf8());
    }
    void TearDown() override
    {
        qputenv("PULSE_SERVER", m_oldServer);
        TempFoldersTest::TearDown();
    }

private:
    QByteArray m_oldServer;
};

TEST_F(QtAudioCaptureWithoutSoundServer, HasNoInputAndRefusesToStart)
{
    QtAudioCapture capture;
    EXPECT_FALSE(capture.hasInput());
    try {
        capture.start(QDir(dataDir()).filePath(QStringLiteral("r.wav")));
        FAIL() << "started";
    } catch (const TranscriptionError &error) {
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::microphoneUnavailable);
    }
}
} // namespace

namespace {
/// A private PulseAudio daemon whose default source is a pipe fed a recording in real time.
class QtAudioCaptureFromPipeSource : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        m_microphone.emplace(dataDir());
    }

    void TearDown() override
    {
        m_microphone.reset();
        TempFoldersTest::TearDown();
    }

    /// Writes a second of silence, the samples and a second of silence into the pipe at the pace of speech.
    void feed(const QVector<qint16> &samples)
    {
        QVector<qint16> all(WavAudio::sampleRate, 0);
        all += samples;
        all += QVector<qint16>(WavAudio::sampleRate, 0);
        m_microphone->feed(std::move(all));
    }

    std::optional<PipeMicrophone> m_microphone;
};

TEST_F(QtAudioCaptureFromPipeSource, RecordsWhatTheMicrophoneHears)
{
    ASSERT_TRUE(m_microphone->started()) << "pulseaudio did not start (package pulseaudio, scripts/setup)";
    const QVector<qint16> speech = testRecording();
    ASSERT_FALSE(speech.isEmpty());
    QtAudioCapture capture;
    ASSERT_TRUE(capture.hasInput());
    const QString path = QDir(dataDir()).filePath(QStringLiteral("r.wav"));
    capture.start(path);
    feed(speech);
    const double seconds = 2.0 + double(speech.size()) / WavAudio::sampleRate;
    ASSERT_TRUE(
        waitUntil([&] { return m_microphone->fed(); }, std::chrono::milliseconds(qint64(seconds * 1000) + 30000)));
    // The source hands on what it read in buffers: the last of the trailing silence arrives a little later.
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    capture.stop();
    const std::optional<QVector<qint16>> recorded = WavAudio::readFile(path);
    ASSERT_TRUE(recorded);
    EXPECT_GT(recorded->size(), speech.size());
    const std::atomic<bool> cancelled{false};
    EXPECT_EQ(PocketSphinx::recognize(*recorded, {}, cancelled), QStringLiteral("go forward ten meters"));
}
} // namespace
