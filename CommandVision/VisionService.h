#pragma once

#include "CommandContext/ActiveWindowSource.h"
#include "CommandVision/ScreenContext.h"
#include "KorvexCommandKit/ScreenVision.h"

#include <QImage>

#include <functional>

class CapturePermission;
class ScreenCaptureSource;

/// The command bar's eyes on the screen: captures the window the user works in, encodes it for a model and
/// has the command bar's language model describe it. Main thread only.
class VisionService : public ScreenVision
{
public:
    struct Parts
    {
        /// None where the desktop offers no capture: every capture then fails.
        std::shared_ptr<ScreenCaptureSource> capture;
        /// Asked before a capture the desktop does not ask about itself.
        std::shared_ptr<CapturePermission> permission;
        /// The window the user worked in before the command bar took the focus.
        std::function<std::optional<ActiveWindowInfo>()> frontmostWindow;
    };

    explicit VisionService(Parts parts);
    ~VisionService() override;

    void setLLMService(std::shared_ptr<KorvexLLMService> service) override;
    QCoro::Task<std::optional<QString>> captureForVision() override;
    /// The description of describeScreen.
    QCoro::Task<QString> captureAndDescribe() override;

    /// The window captured and described; never fails: a failure is logged and gives ScreenContext::empty().
    QCoro::Task<ScreenContext> describeScreen();
    /// The picture of the window the user works in, after the permission. Throws a ScreenCaptureError.
    QCoro::Task<QImage> captureFrontmostWindow();
    /// The model's text about the picture. Throws a VisionError, or the language model's own error.
    QCoro::Task<QString> describeImage(QImage image, QString prompt);
    /// The model's answer to a question about the window the user works in. Throws a VisionError, a
    /// ScreenCaptureError, or the language model's own error.
    QCoro::Task<QString> askAboutScreen(QString question);

    /// The application a description names ("This is Firefox ..."); none when it names none.
    static std::optional<QString> appNameFromDescription(const QString &description);
    /// The prompt of describeScreen.
    static QString describePrompt();

private:
    QCoro::Task<QString> describeEncoded(QString imageBase64, QString prompt);
    QCoro::Task<ScreenContext> captureAndMakeContext(std::optional<ActiveWindowInfo> front);

    Parts m_parts;
    std::shared_ptr<KorvexLLMService> m_llmService;
};
