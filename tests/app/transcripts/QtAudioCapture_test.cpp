#include "app/transcripts/QtAudioCapture.h"

#include "app/transcripts/PocketSphinx.h"
#include "app/transcripts/TranscriptionError.h"
#include "platform/WavAudio.h"
#include "support/RunTask.h"
#include "support/TestRecordings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <atomic>
#include <thread>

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
        const QString root = dataDir();
        m_fifo = QDir(root).filePath(QStringLiteral("mic.fifo"));
        const QString socket = QDir(root).filePath(QStringLiteral("native"));
        QDir(root).mkpath(QStringLiteral("home"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), QDir(root).filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root);
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root);
        m_daemon.setProcessEnvironment(environment);
        m_daemon.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
                        QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
                        QStringLiteral("-L"),
                        QStringLiteral("module-pipe-source source_name=mic file=%1 format=s16le rate=16000 channels=1")
                            .arg(m_fifo),
                        QStringLiteral("-L"), QStringLiteral("module-null-sink")});
        m_oldServer = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        m_started = waitUntil([&] { return QFile::exists(socket) && QFile::exists(m_fifo); }, std::chrono::seconds(10));
    }

    void TearDown() override
    {
        if (m_feeder.joinable())
            m_feeder.join();
        m_daemon.kill();
        m_daemon.waitForFinished();
        qputenv("PULSE_SERVER", m_oldServer);
        TempFoldersTest::TearDown();
    }

    /// Writes a second of silence, the samples and a second of silence into the pipe at the pace of speech.
    void feed(QVector<qint16> samples)
    {
        m_feeder = std::thread([path = m_fifo, samples = std::move(samples), fed = &m_fed] {
            QVector<qint16> all(WavAudio::sampleRate, 0);
            all += samples;
            all += QVector<qint16>(WavAudio::sampleRate, 0);
            QFile fifo(path);
            if (!fifo.open(QIODevice::WriteOnly))
                return;
            const qsizetype tenth = WavAudio::sampleRate / 10;
            for (qsizetype at = 0; at < all.size(); at += tenth) {
                fifo.write(reinterpret_cast<const char *>(all.constData() + at),
                           std::min(tenth, all.size() - at) * 2);
                fifo.flush();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            *fed = true;
        });
    }

    bool m_started = false;
    QString m_fifo;
    QProcess m_daemon;
    QByteArray m_oldServer;
    std::thread m_feeder;
    /// Set once the feeder wrote its last samples; a loaded machine may take longer than the audio lasts.
    std::atomic<bool> m_fed{false};
};

TEST_F(QtAudioCaptureFromPipeSource, RecordsWhatTheMicrophoneHears)
{
    ASSERT_TRUE(m_started) << "pulseaudio did not start (package pulseaudio, scripts/setup)";
    const QVector<qint16> speech = testRecording();
    ASSERT_FALSE(speech.isEmpty());
    QtAudioCapture capture;
    ASSERT_TRUE(capture.hasInput());
    const QString path = QDir(dataDir()).filePath(QStringLiteral("r.wav"));
    capture.start(path);
    feed(speech);
    const double seconds = 2.0 + double(speech.size()) / WavAudio::sampleRate;
    ASSERT_TRUE(waitUntil([&] { return m_fed.load(); }, std::chrono::milliseconds(qint64(seconds * 1000) + 30000)));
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
