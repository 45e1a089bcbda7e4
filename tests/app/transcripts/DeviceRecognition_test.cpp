/*
 * Runs the on-device recognizer on a known recording and on silence, then checks the WAV reader
 * that turns file bytes into samples. The recognizer tests need the installed speech model; the
 * WAV tests build their bytes with wavBytes() and damage them in one place per case.
 */
#include "app/transcripts/DeviceRecognizer.h"

#include "platform/WavAudio.h"
#include "support/RunTask.h"
#include "support/TestRecordings.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace {
TEST(DeviceRecognition, GoForwardTenMeters)
{
    ASSERT_TRUE(DeviceRecognizer::isAvailable()) << "pocketsphinx-en-us is not installed (scripts/setup)";
    const QVector<qint16> samples = testRecording();
    ASSERT_FALSE(samples.isEmpty()) << "pocketsphinx-testdata is not installed (scripts/setup)";
    DeviceRecognizer recognizer;
    QList<double> seen;
    QObject::connect(&recognizer, &DeviceRecognizer::progressChanged, [&] { seen.append(recognizer.progress()); });
    EXPECT_EQ(runTask(recognizer.transcribe(samples)), QStringLiteral("go forward ten meters"));
    // Guards the index below. A run might report 0.5, 1.0 and then 0: rising up to 1.0, followed
    // by the reset that ends it. The sort check therefore leaves out the last value.
    ASSERT_GE(seen.size(), 3);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end() - 1));
    EXPECT_DOUBLE_EQ(seen.at(seen.size() - 2), 1.0);
    EXPECT_EQ(recognizer.progress(), 0);
}

TEST(DeviceRecognition, SilenceGivesNoText)
{
    DeviceRecognizer recognizer;
    EXPECT_EQ(runTask(recognizer.transcribe(QVector<qint16>(WavAudio::sampleRate, 0))), QString());
}

TEST(DeviceRecognition, ReadsTheRecordingBackFromItsWavFile)
{
    const QVector<qint16> samples = testRecording();
    EXPECT_EQ(WavAudio::samples(WavAudio::wavBytes(samples)), samples);
}

// One change to a valid file. An offset of zero or more overwrites bytes there; a negative one
// cuts that many bytes off the end.
struct WavCase
{
    const char *name;
    qsizetype at;
    QByteArray replacement;
    bool readable;
};

class WavForm : public ::testing::TestWithParam<WavCase>
{
};

TEST_P(WavForm, OnlySixteenKilohertzMonoPcm)
{
    QByteArray wav = WavAudio::wavBytes({1, -2, 3});
    // Replaces as many bytes as it inserts, so the length and all later offsets stay the same.
    if (GetParam().at >= 0)
        wav.replace(GetParam().at, GetParam().replacement.size(), GetParam().replacement);
    else
        wav.chop(-GetParam().at);
    EXPECT_EQ(WavAudio::samples(wav).has_value(), GetParam().readable);
}

// The three samples take 6 bytes, so cutting 2 loses one sample and still reads, while cutting 20
// reaches into the header. Binary replacements give their length because a plain C string would
// end at the first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, WavForm,
    ::testing::Values(WavCase{"as_written", 0, "RIFF", true},
                      WavCase{"data_cut_short_keeps_what_is_there", -2, {}, true},
                      WavCase{"not_riff", 0, "RIFX", false}, WavCase{"not_wave", 8, "AVI ", false},
                      WavCase{"compressed", 20, QByteArray("\x03\x00", 2), false},
                      WavCase{"stereo", 22, QByteArray("\x02\x00", 2), false},
                      WavCase{"another_rate", 24, QByteArray("\x44\xac\x00\x00", 4), false},
                      WavCase{"eight_bit", 34, QByteArray("\x08\x00", 2), false},
                      WavCase{"header_only_cut", -20, {}, false}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
