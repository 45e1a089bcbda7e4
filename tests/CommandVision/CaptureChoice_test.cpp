/*
 * Checks how a window is picked for capture and how a picture is prepared for sending as text. The
 * window tests pass hand-made records, the frontmost process and the program's own process id to
 * chooseCaptureWindow, then compare the chosen id or read the captured log. The image tests build
 * plain pictures in memory and check their size after scaling and after a JPEG and Base64 round
 * trip.
 */
#include "CommandVision/CaptureWindowChoice.h"
#include "CommandVision/VisionImage.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {
constexpr qint64 ownPid = 1;
constexpr qint64 frontPid = 20;
constexpr qint64 otherPid = 30;

// The defaults describe an ordinary window, so a case spells out an owner or layer flag just where
// that decides the result.
CaptureWindowRecord window(quint32 id, qint64 pid, double width, double height, const char *owner = "editor",
                           bool normal = true)
{
    return {normal, id, pid, QString::fromLatin1(owner), width, height};
}

struct ChoiceCase
{
    const char *name;
    // Order matters: among equal areas the earlier window wins.
    QList<CaptureWindowRecord> windows;
    std::optional<qint64> frontmost;
    std::optional<quint32> chosen;
};

class CaptureChoice : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P(CaptureChoice, PicksTheWindow)
{
    EXPECT_EQ(chooseCaptureWindow(GetParam().windows, GetParam().frontmost, ownPid), GetParam().chosen);
}

// A 100 by 100 window is too small, while 101 by 100 is enough. The areas 200 × 300 and 300 × 200
// tie at 60000, so id 1 stays. In the own-window case, id 1 is skipped for its owner name despite
// the front pid, and id 2 for its pid despite an ordinary name.
INSTANTIATE_TEST_SUITE_P(
    Lists, CaptureChoice,
    ::testing::Values(
        ChoiceCase{"SmallFrontWindowFallsBack", {window(1, frontPid, 100, 100), window(2, otherPid, 101, 100)}, frontPid, 2},
        ChoiceCase{"EqualAreasKeepTheEarlier", {window(1, frontPid, 200, 300), window(2, frontPid, 300, 200)}, frontPid, 1},
        ChoiceCase{"FrontAppBeatsALargerOther", {window(1, otherPid, 2000, 2000), window(2, frontPid, 200, 200)}, frontPid, 2},
        ChoiceCase{"OwnWindowsSkippedByNameAndPid",
                   {window(1, frontPid, 900, 900, "Folivo"), window(2, ownPid, 900, 900), window(3, otherPid, 200, 200)},
                   frontPid, 3},
        ChoiceCase{"OtherLayersNeverChosen", {window(1, frontPid, 900, 900, "panel", false)}, frontPid, std::nullopt},
        ChoiceCase{"NoFrontmostAllCompete", {window(1, frontPid, 200, 200), window(2, otherPid, 300, 300)}, std::nullopt, 2},
        ChoiceCase{"NothingLeft", {}, frontPid, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CaptureChoiceLog, ListsAtMostTenWindows)
{
    QList<CaptureWindowRecord> windows;
    // Fifteen windows exceed the log limit of ten, and at 50 by 50 none is large enough to be
    // chosen.
    for (quint32 i = 0; i < 15; ++i)
        windows.append(window(i + 10, otherPid, 50, 50));
    LogCapture log;
    EXPECT_EQ(chooseCaptureWindow(windows, frontPid, ownPid), std::nullopt);
    const qsizetype listed = std::count_if(log.lines().begin(), log.lines().end(), [](const QString &line) {
        return line.startsWith(QLatin1String("[ScreenCapture] Window "));
    });
    EXPECT_EQ(listed, 10);
    EXPECT_TRUE(log.lines().contains("[ScreenCapture] No suitable window found at layer 0"));
}

class Resize : public ::testing::TestWithParam<std::pair<QSize, QSize>>
{
};

TEST_P(Resize, KeepsTheLongerSideAt1024)
{
    QImage image(GetParam().first, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled before use.
    image.fill(Qt::darkCyan);
    EXPECT_EQ(VisionImage::resizeIfNeeded(image).size(), GetParam().second);
}

// The shorter side is rounded to whole pixels: 1001 × 1024 / 1500 is about 683.3, giving 683.
INSTANTIATE_TEST_SUITE_P(Sizes, Resize,
                         ::testing::Values(std::pair{QSize(2048, 1024), QSize(1024, 512)},
                                           std::pair{QSize(1024, 768), QSize(1024, 768)},
                                           std::pair{QSize(1500, 1001), QSize(1024, 683)},
                                           std::pair{QSize(1001, 1500), QSize(683, 1024)}));

TEST(EncodeForVision, GivesABase64JpegOfTheResizedPicture)
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    image.fill(Qt::white);
    const std::optional<QString> text = VisionImage::encodeForVision(image);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->contains(u'\n'));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(QByteArray::fromBase64(text->toLatin1()), "JPEG"));
    // 3840 shrinks to 1024 by a factor of 3.75, and 2160 / 3.75 = 576.
    EXPECT_EQ(decoded.size(), QSize(1024, 576));
    EXPECT_EQ(VisionImage::encodeForVision(QImage()), std::nullopt);
}
} // namespace
