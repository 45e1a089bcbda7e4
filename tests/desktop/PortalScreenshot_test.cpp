/*
 * Runs the portal screenshot capture against a fake portal on a private session bus and checks
 * both the picture it returns and the kind of error it throws. The tests set the fake's answer
 * code and picture address first, then run one capture to its end. The fake and the capture live
 * inside the life of the bus: they are built after the base fixture is up and released before it
 * goes down.
 */
#include "CommandVision/ScreenCaptureError.h"
#include "desktop/PortalScreenshot.h"
#include "tests/desktop/support/FakeScreenshotPortal.h"
#include "tests/desktop/support/PrivateBusFixture.h"
#include "tests/support/RunTask.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {
/// The portal's Screenshot on a session bus of the test's own.
class PortalScreenshotTest : public PrivateBusFixture
{
protected:
    void SetUp() override
    {
        PrivateBusFixture::SetUp();
        // A skip or a fatal failure in the base set-up returns from that function alone, so it has
        // to be asked for here before anything is built on the bus.
        if (IsSkipped() || HasFatalFailure())
            return;
        portal = std::make_unique<FakeScreenshotPortal>(portalConnection());
        capture = std::make_unique<PortalScreenshot>(*client);
    }

    void TearDown() override
    {
        capture.reset();
        portal.reset();
        PrivateBusFixture::TearDown();
    }

    // Runs one capture with no process named and turns the error it throws into its kind. Empty
    // means the capture succeeded; an exception of another type passes through and fails the test.
    std::optional<ScreenCaptureError::Kind> failure()
    {
        try {
            runTask(capture->captureFrontmostWindow(std::nullopt));
        } catch (const ScreenCaptureError &error) {
            return error.kind();
        }
        return std::nullopt;
    }

    std::unique_ptr<FakeScreenshotPortal> portal;
    std::unique_ptr<PortalScreenshot> capture;
};

TEST_F(PortalScreenshotTest, TakesTheWholeScreenWithoutThePortalsDialog)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Screenshot.png"));
    QImage screen(640, 400, QImage::Format_RGB32);
    screen.fill(Qt::darkCyan);
    ASSERT_TRUE(screen.save(file));
    portal->uri = QUrl::fromLocalFile(file).toString();
    const QImage image = runTask(capture->captureFrontmostWindow(4242));
    EXPECT_EQ(image.size(), QSize(640, 400));
    EXPECT_EQ(image.pixel(10, 10), QColor(Qt::darkCyan).rgb());
    // A missing option would read as an invalid QVariant, which does not equal false, so the
    // capture has to send both options outright.
    EXPECT_EQ(portal->options.value(QStringLiteral("interactive")), QVariant(false));
    EXPECT_EQ(portal->options.value(QStringLiteral("modal")), QVariant(false));
}

TEST_F(PortalScreenshotTest, RefusalIsAPermissionAndAnUnreadablePictureAFailedCapture)
{
    portal->answer = 1;
    EXPECT_EQ(failure(), ScreenCaptureError::Kind::permissionDenied);
    portal->answer = 2;
    EXPECT_EQ(failure(), ScreenCaptureError::Kind::captureFailed) << "the portal ended the request";
    // Back to success, so that the remaining failures come from the address and not from the
    // answer.
    portal->answer = 0;
    portal->uri = QStringLiteral("https://example.com/screen.png");
    EXPECT_EQ(failure(), ScreenCaptureError::Kind::captureFailed) << "only a local file is read";
    portal->uri = QUrl::fromLocalFile(QStringLiteral("/nonexistent/screen.png")).toString();
    EXPECT_EQ(failure(), ScreenCaptureError::Kind::captureFailed);
}

TEST_F(PortalScreenshotTest, NoPortalFailsTheCapture)
{
    portal.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    EXPECT_EQ(failure(), ScreenCaptureError::Kind::captureFailed);
}
} // namespace
