/*
 * Captures the window in front and has the language model put it into words. Each capture goes
 * through captureFrontmostWindow, which settles the permission first, and each model request
 * through describeEncoded, which sends one message and takes the text from the answer.
 * describeScreen turns failures into the placeholder context, while captureForVision,
 * describeImage and askAboutScreen let exceptions reach the caller. Without a model,
 * describeScreen still yields a context named after the window's owner, but the other two requests
 * for words throw.
 */
#include "CommandVision/VisionService.h"

#include "CommandVision/CapturePermission.h"
#include "CommandVision/ScreenCaptureError.h"
#include "CommandVision/ScreenCaptureSource.h"
#include "CommandVision/VisionError.h"
#include "CommandVision/VisionImage.h"
#include "platform/Log.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace {
void log(const QString &text)
{
    Log::line(QStringLiteral("[VisionService] ") + text);
}

void logCapture(const QString &text)
{
    Log::line(QStringLiteral("[ScreenCapture] ") + text);
}

QJsonArray pictureMessages(const QString &imageBase64, const QString &prompt)
{
    // Prompt and picture travel as two content parts of a single user message, the picture inline
    // as a data URL, so no upload is needed.
    const QJsonObject text{{"type", "text"}, {"text", prompt}};
    const QJsonObject image{
        {"type", "image_url"},
        {"image_url", QJsonObject{{"url", QStringLiteral("data:image/jpeg;base64,") + imageBase64}}}};
    return {QJsonObject{{"role", "user"}, {"content", QJsonArray{text, image}}}};
}
} // namespace

VisionService::VisionService(Parts parts) : m_parts(std::move(parts))
{
}

VisionService::~VisionService() = default;

void VisionService::setLLMService(std::shared_ptr<KorvexLLMService> service)
{
    m_llmService = std::move(service);
}

// Needs no model. A failed capture throws, whereas a picture that cannot be encoded gives none, so
// callers have both outcomes to handle.
QCoro::Task<std::optional<QString>> VisionService::captureForVision()
{
    const QImage image = co_await captureFrontmostWindow();
    co_return VisionImage::encodeForVision(image);
}

QCoro::Task<QString> VisionService::captureAndDescribe()
{
    const ScreenContext context = co_await describeScreen();
    co_return context.description;
}

QCoro::Task<ScreenContext> VisionService::describeScreen()
{
    // Read before the capture for the log and for the owner's name when no model is set; the
    // capture itself reads the window again.
    const std::optional<ActiveWindowInfo> front = m_parts.frontmostWindow ? m_parts.frontmostWindow() : std::nullopt;
    log(QStringLiteral("Frontmost app: %1 (PID: %2)")
            .arg(front ? front->name.value_or(QStringLiteral("none")) : QStringLiteral("none"))
            .arg(front ? front->processId.value_or(0) : 0));
    try {
        co_return co_await captureAndMakeContext(front);
    } catch (const ScreenCaptureError &error) {
        log(QStringLiteral("Screen capture failed with ScreenCaptureError: ") + error.message());
    } catch (...) {
        // Also catches the errors of the model request and of encoding, so a caller gets the
        // placeholder instead of an exception.
        log(QStringLiteral("Screen capture failed with error: ") + errorDescription(std::current_exception()));
    }
    co_return ScreenContext::empty();
}

QCoro::Task<ScreenContext> VisionService::captureAndMakeContext(std::optional<ActiveWindowInfo> front)
{
    const QImage image = co_await captureFrontmostWindow();
    log(QStringLiteral("Screen capture succeeded: %1x%2").arg(image.width()).arg(image.height()));
    const std::optional<QString> imageBase64 = VisionImage::encodeForVision(image);
    if (m_llmService) {
        // Only the model needs the encoded picture. Without a model, a failed encoding is
        // tolerated and the context simply carries no picture.
        if (!imageBase64)
            throw VisionError(VisionError::Kind::encodingFailed);
        const QString text = co_await describeEncoded(*imageBase64, describePrompt());
        co_return ScreenContext{text, appNameFromDescription(text), text, QDateTime::currentDateTime(), imageBase64};
    }
    const std::optional<QString> owner = front ? front->name : std::nullopt;
    co_return ScreenContext{QStringLiteral("Screen captured from ") + owner.value_or(QStringLiteral("unknown app")),
                            owner, std::nullopt, QDateTime::currentDateTime(), imageBase64};
}

QCoro::Task<QImage> VisionService::captureFrontmostWindow()
{
    if (!m_parts.capture)
        throw ScreenCaptureError(ScreenCaptureError::Kind::captureFailed);
    // The local pointer keeps the source alive while this coroutine is suspended in the question
    // or the capture.
    const std::shared_ptr<ScreenCaptureSource> capture = m_parts.capture;
    // The permission object is used only when the source leaves the asking to the application. A
    // stored yes skips the question.
    if (!capture->asksPermissionItself() && !m_parts.permission->hasPermission()) {
        logCapture(QStringLiteral("Screen recording permission not granted, requesting..."));
        const bool allowed = co_await m_parts.permission->requestPermission();
        if (!allowed) {
            logCapture(QStringLiteral("Screen recording permission denied"));
            throw ScreenCaptureError(ScreenCaptureError::Kind::permissionDenied);
        }
    }
    // Read after a possible wait for the user's answer, so the process id belongs to the moment of
    // capture. An unknown window or process passes none.
    const std::optional<ActiveWindowInfo> front = m_parts.frontmostWindow ? m_parts.frontmostWindow() : std::nullopt;
    co_return co_await capture->captureFrontmostWindow(front ? front->processId : std::nullopt);
}

// Picture and prompt are taken by value so that the coroutine owns them across its suspensions;
// references could outlive the caller's objects.
QCoro::Task<QString> VisionService::describeImage(QImage image, QString prompt)
{
    if (!m_llmService)
        throw VisionError(VisionError::Kind::noLLMService);
    const std::optional<QString> imageBase64 = VisionImage::encodeForVision(image);
    if (!imageBase64)
        throw VisionError(VisionError::Kind::encodingFailed);
    co_return co_await describeEncoded(*imageBase64, prompt);
}

QCoro::Task<QString> VisionService::askAboutScreen(QString question)
{
    // Checked before the capture: without a model the user would be asked for a picture nobody reads.
    if (!m_llmService)
        throw VisionError(VisionError::Kind::noLLMService);
    const QImage image = co_await captureFrontmostWindow();
    co_return co_await describeImage(image, QStringLiteral("Looking at this screen, answer this question: ") + question);
}

QCoro::Task<QString> VisionService::describeEncoded(QString imageBase64, QString prompt)
{
    if (!m_llmService)
        throw VisionError(VisionError::Kind::noLLMService);
    // The service in use when the request goes out answers it, though another may be set meanwhile.
    const std::shared_ptr<KorvexLLMService> service = m_llmService;
    const QJsonObject answer = co_await service->chat(pictureMessages(imageBase64, prompt), std::nullopt);
    const QJsonValue content = answer.value(QLatin1String("content"));
    // A missing field or one that is not a string counts as an invalid response; an empty string
    // is passed on as the answer.
    if (!content.isString())
        throw VisionError(VisionError::Kind::invalidResponse);
    co_return content.toString();
}

std::optional<QString> VisionService::appNameFromDescription(const QString &description)
{
    // Compiled once and tried in this order, so an earlier pattern wins wherever it stands in the
    // text: "You are using Terminal; this is bash" gives "bash" by the first. The list of names
    // comes last, for text without such a phrase: "The Terminal window is open" gives "Terminal".
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> list;
        for (const char *pattern : {R"(This is (\w+))", R"(app is (\w+))", R"(using (\w+))",
                                    "(Safari|Chrome|Firefox|Finder|Notes|Mail|Messages|Terminal|Xcode|VSCode|Code)"})
            list.append(QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption));
        return list;
    }();
    for (const QRegularExpression &pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(description);
        // Each pattern must keep its name in group 1. The result has the letter case of the
        // description, not of the pattern.
        if (match.hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
}

QString VisionService::describePrompt()
{
    return QStringLiteral("Describe what's visible on this screen briefly:\n"
                          "1. What app is this?\n"
                          "2. What is the user working on?\n"
                          "3. Any key text or content visible (summarize)?\n"
                          "Be very concise - max 50 words total.");
}
