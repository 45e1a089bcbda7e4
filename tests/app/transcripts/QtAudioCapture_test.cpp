#include "app/transcripts/QtAudioCapture.h"

#include "app/transcripts/TranscriptionError.h"
#include "support/TestSupport.h"

#include <QDir>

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
