/*
 * Takes a screen picture through permission, capture and model reply, with fakes standing for the
 * desktop and the model. A capture first needs a stored yes, or an answer asked for on the spot;
 * its picture then becomes base64 JPEG text, which goes to the model behind a text prompt. Tests
 * steer this by changing fixture members between calls, because the service's closures read those
 * members at the time of the call. The fakes record what reached them, so a test can also prove
 * that a step was not reached. The last tests open the real message box and answer it from a timer
 * that has to be running before the question is awaited.
 */
#include "CommandVision/CapturePermission.h"
#include "CommandVision/CapturePermissionBox.h"
#include "CommandVision/ScreenCaptureError.h"
#include "CommandVision/ScreenCaptureSource.h"
#include "CommandVision/VisionError.h"
#include "CommandVision/VisionService.h"
#include "platform/UserDefaults.h"
#include "tests/support/ButtonNamed.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
/// A desktop whose capture gives the picture the test sets, or fails with the kind it sets.
class FakeCapture : public ScreenCaptureSource
{
public:
    bool asksPermissionItself() const override { return asksItself; }
    QCoro::Task<QImage> captureFrontmostWindow(std::optional<qint64> frontmostPid) override
    {
        // Noted before the failure check, so a failed attempt counts too, and an empty list proves
        // that the service stopped before it reached the desktop.
        pids.append(frontmostPid);
        // The co_return below makes this function a coroutine, so the exception is kept in the
        // task and comes out where the task is awaited, not at the call.
        if (failure)
            throw ScreenCaptureError(*failure);
        co_return QImage(picture); // a copy: the picture serves every capture
    }

    // When true, the service leaves the question to the desktop and does not consult its own
    // stored answer.
    bool asksItself = false;
    QImage picture = filled(1500, 1001);
    // Stays set until the test clears it, so later captures fail in the same way.
    std::optional<ScreenCaptureError::Kind> failure;
    QList<std::optional<qint64>> pids;

    static QImage filled(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        return image;
    }
};

/// A model answering every request with the reply the test sets.
class FakeVisionModel : public KorvexLLMService
{
public:
    QCoro::Task<QJsonObject> chat(QJsonArray messages, std::optional<QJsonArray> tools) override
    {
        // Both lists grow together, so the same index in each belongs to the same request.
        requests.append(messages);
        toolLists.append(tools);
        co_return reply;
    }
    bool isAvailable() const override { return true; }
    bool supportsVision() const override { return true; }

    QJsonObject reply{{"content", "This is Firefox showing a recipe."}};
    QList<QJsonArray> requests;
    QList<std::optional<QJsonArray>> toolLists;
};

class VisionServiceTest : public ::testing::Test
{
protected:
    // Consent is stored beforehand, so captures run without a question; tests about the question
    // remove this key first.
    void SetUp() override { defaults.setValue(CapturePermission::settingKey, true); }

    /// The answers the box would give, one per question; asking beyond them fails the test.
    CapturePermission::Ask scriptedAnswers()
    {
        // A coroutine lambda reads its captures from the closure object, not from its own frame,
        // so the holder of this function has to keep it alive until the task is done.
        return [this]() -> QCoro::Task<std::optional<bool>> {
            ++questions;
            // An EXPECT, because the plain return inside an ASSERT does not compile in a
            // coroutine. The next line still answers nullopt, so the caller finishes instead of
            // hanging.
            EXPECT_FALSE(answers.isEmpty()) << "asked once too often";
            co_return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        };
    }

    // The last part reads front at each call, so a test can change the noted window after the
    // service is made. The closures hold the fixture's this, so the service must not outlive the
    // fixture.
    VisionService makeService()
    {
        return VisionService(VisionService::Parts{
            capture, std::make_shared<CapturePermission>(defaults, scriptedAnswers()), [this] { return front; }});
    }

    // Declared before defaults, whose initializer needs its path; it is also destroyed after
    // defaults, so the settings file's folder outlasts the object using it.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.ini"))};
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakeVisionModel> model = std::make_shared<FakeVisionModel>();
    // The second number, 4242, is the one the captures are expected to receive. The first differs
    // from it, so a mix-up of the two would show.
    std::optional<ActiveWindowInfo> front =
        ActiveWindowInfo{77, 4242, QStringLiteral("gedit"), QStringLiteral("Gedit")};
    // Consumed from the front; nullopt stands for a box closed without an answer.
    QList<std::optional<bool>> answers;
    int questions = 0;
};

TEST_F(VisionServiceTest, CaptureForVisionIsTheNotedApplicationsPictureAsJpegText)
{
    VisionService service = makeService();
    const std::optional<QString> text = runTask(service.captureForVision());
    ASSERT_TRUE(text.has_value());
    // Base64 is plain ASCII, so toLatin1 loses nothing. Naming the format makes decoding fail if
    // the bytes are not JPEG.
    const QImage decoded = QImage::fromData(QByteArray::fromBase64(text->toLatin1()), "JPEG");
    // The longer side shrinks from 1500 to 1024 and the other follows in proportion: 1001 * 1024 /
    // 1500 is about 683.4, so 683.
    EXPECT_EQ(decoded.size(), QSize(1024, 683));
    EXPECT_EQ(capture->pids, (QList<std::optional<qint64>>{4242}));
}

TEST_F(VisionServiceTest, DescriptionAsksTheModelWithTheTextPartBeforeThePicture)
{
    VisionService service = makeService();
    service.setLLMService(model);
    const ScreenContext context = runTask(service.describeScreen());
    EXPECT_EQ(context.description, QStringLiteral("This is Firefox showing a recipe."));
    EXPECT_EQ(context.contentSummary, context.description);
    // The name is read from the model's sentence, "This is Firefox ...", and wins over Gedit, the
    // noted window's name.
    EXPECT_EQ(context.appName, QStringLiteral("Firefox"));
    ASSERT_TRUE(context.imageBase64.has_value());
    // Stops the test here if no request came, since first() on an empty list is not allowed.
    ASSERT_EQ(model->requests.size(), 1);
    EXPECT_EQ(model->toolLists.first(), std::nullopt);
    const QJsonArray messages = model->requests.first();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0]["role"], QStringLiteral("user"));
    const QJsonArray parts = messages[0]["content"].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0]["type"], QStringLiteral("text"));
    EXPECT_EQ(parts[0]["text"], VisionService::describePrompt());
    EXPECT_EQ(parts[1]["type"], QStringLiteral("image_url"));
    // The URL carries exactly the text kept in the context, so the caller holds the same picture
    // the model saw.
    EXPECT_EQ(parts[1]["image_url"]["url"], QStringLiteral("data:image/jpeg;base64,") + *context.imageBase64);
}

TEST_F(VisionServiceTest, WithoutAModelTheDescriptionNamesTheNotedApplication)
{
    VisionService service = makeService();
    const ScreenContext context = runTask(service.describeScreen());
    EXPECT_EQ(context.description, QStringLiteral("Screen captured from Gedit"));
    EXPECT_EQ(context.appName, QStringLiteral("Gedit"));
    EXPECT_TRUE(context.imageBase64.has_value());
    // The service is not rebuilt: it looks the window up again for the next capture and finds
    // none.
    front.reset();
    EXPECT_EQ(runTask(service.captureAndDescribe()), QStringLiteral("Screen captured from unknown app"));
}

TEST_F(VisionServiceTest, FailuresGiveTheEmptyContextAfterOneLine)
{
    VisionService service = makeService();
    service.setLLMService(model);
    // A number is not text, so this reply counts as invalid although the content key is present.
    model->reply = QJsonObject{{"content", 3}};
    {
        // The inner scope ends this log before the second one starts, so the two failures are
        // checked apart.
        LogCapture log;
        EXPECT_EQ(runTask(service.captureAndDescribe()), QStringLiteral("No screen context available"));
        EXPECT_TRUE(log.lines().contains(
            QStringLiteral("[VisionService] Screen capture failed with error: Invalid response from vision model")));
    }
    // A capture error is logged under its own type name, unlike the model error above. Neither
    // reaches the caller, who gets the context with its fixed text.
    capture->failure = ScreenCaptureError::Kind::noActiveWindow;
    LogCapture log;
    EXPECT_EQ(runTask(service.describeScreen()).description, QStringLiteral("No screen context available"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral(
        "[VisionService] Screen capture failed with ScreenCaptureError: No active window found to capture")));
}

TEST_F(VisionServiceTest, DescribeImageFailsWithoutAModelOrWithoutTextContent)
{
    VisionService service = makeService();
    // Turns the outcome into a value: the kind of a VisionError, or nullopt when the call
    // succeeds. Both returns spell the same optional type because a lambda without a declared
    // return type needs them to agree. Another exception type would pass through and fail the
    // test.
    const auto kind = [&service] {
        try {
            runTask(service.describeImage(FakeCapture::filled(10, 10), QStringLiteral("What is this?")));
        } catch (const VisionError &error) {
            return std::optional(error.kind());
        }
        return std::optional<VisionError::Kind>();
    };
    EXPECT_EQ(kind(), VisionError::Kind::noLLMService);
    service.setLLMService(model);
    model->reply = QJsonObject{};
    EXPECT_EQ(kind(), VisionError::Kind::invalidResponse);
    // The second try gives the same result, so a bad reply leaves nothing behind in the service.
    EXPECT_EQ(kind(), VisionError::Kind::invalidResponse);
    model->reply = QJsonObject{{"content", ""}};
    EXPECT_EQ(kind(), std::nullopt) << "an empty text is an answer";
}

TEST_F(VisionServiceTest, AQuestionAboutTheScreenAsksTheModelWithThePicture)
{
    VisionService service = makeService();
    service.setLLMService(model);
    model->reply = QJsonObject{{"content", "It is a recipe for bread."}};
    EXPECT_EQ(runTask(service.askAboutScreen(QStringLiteral("What am I cooking?"))),
              QStringLiteral("It is a recipe for bread."));
    ASSERT_EQ(model->requests.size(), 1);
    const QJsonArray messages = model->requests.first();
    const QJsonArray parts = messages[0]["content"].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0]["text"], QStringLiteral("Looking at this screen, answer this question: What am I cooking?"));
    EXPECT_TRUE(parts[1]["image_url"]["url"].toString().startsWith(QStringLiteral("data:image/jpeg;base64,")));
    // A question captures the noted window once, by the same process number as a description does.
    EXPECT_EQ(capture->pids, (QList<std::optional<qint64>>{4242}));
}

TEST_F(VisionServiceTest, AQuestionAboutTheScreenFailsWithoutAModelBeforeAnyCaptureAndPassesCaptureErrors)
{
    VisionService service = makeService();
    EXPECT_THROW(runTask(service.askAboutScreen(QStringLiteral("What is this?"))), VisionError);
    // The model is looked for first, so no picture is taken that nobody could answer about.
    EXPECT_TRUE(capture->pids.isEmpty());
    service.setLLMService(model);
    capture->failure = ScreenCaptureError::Kind::noActiveWindow;
    // Unlike describeScreen, which turns a capture failure into a fixed text, this call lets it
    // reach the caller.
    EXPECT_THROW(runTask(service.askAboutScreen(QStringLiteral("What is this?"))), ScreenCaptureError);
    EXPECT_TRUE(model->requests.isEmpty());
}

TEST_F(VisionServiceTest, FirstCaptureAsksAndTheAnswerIsKept)
{
    defaults.remove(CapturePermission::settingKey);
    // One answer for the two captures that follow; a second question would find the list empty and
    // fail in scriptedAnswers.
    answers = {false};
    VisionService refusing = makeService();
    LogCapture log;
    EXPECT_THROW(runTask(refusing.captureForVision()), ScreenCaptureError);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[ScreenCapture] Screen recording permission denied")));
    EXPECT_EQ(runTask(refusing.captureAndDescribe()), QStringLiteral("No screen context available"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[VisionService] Screen capture failed with ScreenCaptureError: "
                                                    "Screen Recording permission is required")));
    EXPECT_EQ(questions, 1) << "a refusal is kept";
    EXPECT_TRUE(capture->pids.isEmpty()) << "nothing was captured";

    defaults.remove(CapturePermission::settingKey);
    // Two answers serve three captures. The nullopt stores nothing, so the second capture asks
    // again; its true is stored, so the third does not ask. With the refusal above, that makes 1 +
    // 2 = 3 questions.
    answers = {std::nullopt, true};
    EXPECT_THROW(runTask(refusing.captureForVision()), ScreenCaptureError) << "the box was closed unanswered";
    EXPECT_FALSE(defaults.contains(CapturePermission::settingKey)) << "no answer is kept";
    EXPECT_TRUE(runTask(refusing.captureForVision()).has_value());
    EXPECT_TRUE(runTask(refusing.captureForVision()).has_value());
    EXPECT_EQ(questions, 3);
    EXPECT_EQ(defaults.value(CapturePermission::settingKey), QVariant(true));
}

TEST_F(VisionServiceTest, ADesktopThatAsksItselfIsNotAskedAbout)
{
    defaults.remove(CapturePermission::settingKey);
    // The answers list is empty and no consent is stored, so the capture succeeds only if the
    // service skips its own question.
    capture->asksItself = true;
    VisionService service = makeService();
    EXPECT_TRUE(runTask(service.captureForVision()).has_value());
    EXPECT_EQ(questions, 0);
    capture->failure = ScreenCaptureError::Kind::permissionDenied;
    try {
        runTask(service.captureForVision());
        ADD_FAILURE() << "the desktop's refusal passes through";
    } catch (const ScreenCaptureError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Screen Recording permission is required"));
    }
}

struct AppNameCase
{
    const char *description;
    std::optional<QString> name;
};

class AppName : public ::testing::TestWithParam<AppNameCase>
{
};

TEST_P(AppName, ComesFromTheFirstPatternThatMatches)
{
    EXPECT_EQ(VisionService::appNameFromDescription(QString::fromUtf8(GetParam().description)), GetParam().name);
}

// A match yields a single word: "this is a text editor" gives "a", and "Visual Studio Code" gives
// "Code". Letter case does not matter, as "USING vim" shows, and a text without a match gives
// nullopt rather than an empty name.
INSTANTIATE_TEST_SUITE_P(Descriptions, AppName,
                         ::testing::Values(AppNameCase{"This is Safari showing a news page", QStringLiteral("Safari")},
                                           AppNameCase{"this is a text editor", QStringLiteral("a")},
                                           AppNameCase{"The user is in Xcode", QStringLiteral("Xcode")},
                                           AppNameCase{"The user works in Visual Studio Code", QStringLiteral("Code")},
                                           AppNameCase{"Messages app is open", QStringLiteral("open")},
                                           AppNameCase{"Someone USING vim to write", QStringLiteral("vim")},
                                           AppNameCase{"A blank desktop", std::nullopt}));

/// The question in its box: the box the test finds among the top-level windows once it is shown.
class PermissionBoxTest : public ::testing::Test
{
protected:
    /// Acts on the box once it shows: looks for it every few milliseconds until found.
    void whenShown(std::function<void(QMessageBox &)> act)
    {
        // Replacing the pointer destroys an earlier timer, so a test can arm the watcher again for
        // its next box. Arm it before awaiting the question, because the test's own code does not
        // run again until the question is answered.
        watcher = std::make_unique<QTimer>();
        QObject::connect(watcher.get(), &QTimer::timeout, [this, act] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                    // Stopped before acting, so a further tick cannot act on the box a second time
                    // if the action lets events run.
                    watcher->stop();
                    act(*box);
                    // Leaves at once because the action may have deleted the box or other windows,
                    // and the list being walked would still hold their pointers.
                    return;
                }
            }
        });
        watcher->start(5);
    }

    void clickWhenShown(const char *name)
    {
        // Copies the pointer, not the characters, so the name has to stay alive until the box
        // appears. If no button has that name, nothing is clicked and the box stays open.
        whenShown([name](QMessageBox &box) {
            if (QAbstractButton *button = buttonNamed(box, QString::fromUtf8(name)))
                button->click();
        });
    }

    std::unique_ptr<QTimer> watcher;
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.ini"))};
};

TEST_F(PermissionBoxTest, AllowAndRefuseAreKeptAndNotAskedAgain)
{
    CapturePermission permission(defaults, CapturePermissionBox::ask);
    EXPECT_FALSE(permission.hasPermission());
    clickWhenShown(CapturePermissionBox::refuseName);
    EXPECT_FALSE(runTask(permission.requestPermission()));
    EXPECT_EQ(defaults.value(CapturePermission::settingKey), QVariant(false));
    // No click is armed here, so a box would stay open; the limit of 500 milliseconds then bounds
    // the wait.
    EXPECT_FALSE(runTask(permission.requestPermission(), std::chrono::milliseconds(500)))
        << "a kept refusal answers without a box";

    defaults.remove(CapturePermission::settingKey);
    clickWhenShown(CapturePermissionBox::allowName);
    EXPECT_TRUE(runTask(permission.requestPermission()));
    EXPECT_TRUE(permission.hasPermission());
    EXPECT_EQ(defaults.value(CapturePermission::settingKey), QVariant(true));
}

TEST_F(PermissionBoxTest, ABoxClosedUnansweredRefusesThisTimeOnly)
{
    CapturePermission permission(defaults, CapturePermissionBox::ask);
    whenShown([](QMessageBox &box) { box.reject(); });
    EXPECT_FALSE(runTask(permission.requestPermission()));
    EXPECT_FALSE(defaults.contains(CapturePermission::settingKey));
}
} // namespace

namespace {
TEST_F(PermissionBoxTest, StandsOverTheWindowInFrontAndEndsUnansweredWhenItGoes)
{
    // Held by a plain pointer because the action below deletes it while the question is still
    // waiting.
    auto *panel = new QWidget;
    panel->show();
    QApplication::setActiveWindow(panel);
    whenShown([panel](QMessageBox &box) {
        EXPECT_EQ(box.parentWidget(), panel);
        // The box is a child of the panel, so Qt destroys it here too, and the reference to it
        // must not be used afterwards. The waiting question has to notice this and end with
        // nullopt.
        delete panel;
    });
    EXPECT_EQ(runTask(CapturePermissionBox::ask()), std::nullopt);
}
} // namespace
