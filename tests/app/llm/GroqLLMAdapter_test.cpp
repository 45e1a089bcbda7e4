/*
 * Sends chats through the adapter and an embedded backend to a fake model endpoint, and reads from
 * the recorded requests which model was asked for. The model map gives the vision model one
 * endpoint name and all others another, so the name that arrives shows which model the adapter's
 * side chose. Separate tests cover the setting that turns vision off and the vision model's name
 * without a map.
 */
#include "app/llm/GroqLLMAdapter.h"
#include "app/llm/GroqService.h"
#include "app/state/support/LanguageModelStateFixture.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "support/RunTask.h"

#include <QJsonArray>

namespace {
const QString visionEndpointModel = QStringLiteral("vision-endpoint-model");
const QString textEndpointModel = QStringLiteral("text-endpoint-model");

/// The command bar's model service over an embedded backend that maps the vision model as the setting
/// "llmVisionModel" has it, and every other model to one text model.
class VisionRequests : public LanguageModelStateFixture
{
protected:
    void SetUp() override
    {
        // The order matters: the base fixture comes first, `startState` then starts the state with
        // these settings, and the adapter is built last from the service and the defaults.
        LanguageModelStateFixture::SetUp();
        LlmSettings settings;
        settings.url = endpoint.url();
        // The entry with the model's own name takes precedence over "*", which covers the rest.
        settings.modelMap = {{QStringLiteral("*"), textEndpointModel}, {GroqService::visionModel, visionEndpointModel}};
        settings.timeout = std::chrono::milliseconds(300);
        startState(QStringLiteral("user_vision"), settings, AppStateOptions{});
        adapter = std::make_unique<GroqLLMAdapter>(groq(), *defaults);
    }

    // The reply is queued before the chat starts, because `runTask` waits for the answer. The last
    // recorded request is then the one just made.
    QString modelOfRequest(const QJsonArray &messages)
    {
        endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("A text editor.")));
        EXPECT_EQ(runTask(adapter->chat(messages, std::nullopt)).value(QLatin1String("content")),
                  QStringLiteral("A text editor."));
        return endpoint.requests().last().json().value(QLatin1String("model")).toString();
    }

    std::unique_ptr<GroqLLMAdapter> adapter;
};

TEST_F(VisionRequests, ARequestWithAPictureGoesToTheVisionModelWithItsImagePart)
{
    const QJsonObject imagePart{{"type", "image_url"},
                                {"image_url", QJsonObject{{"url", "data:image/jpeg;base64,/9j/4AAQ"}}}};
    const QJsonArray withPicture{
        QJsonObject{{"role", "system"}, {"content", "You help."}},
        QJsonObject{{"role", "user"},
                    {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "What is this?"}}, imagePart}}}};
    EXPECT_EQ(modelOfRequest(withPicture), visionEndpointModel);
    const QJsonArray sent = endpoint.requests().last().json().value(QLatin1String("messages")).toArray();
    // The picture is the second content part, after the text, and must reach the endpoint
    // unaltered.
    EXPECT_EQ(sent.last()[QLatin1String("content")][1], imagePart);

    // Content given as a list of parts is not enough to choose the vision model; without an image
    // part the request stays with the text model.
    const QJsonArray textOnly{
        QJsonObject{{"role", "user"}, {"content", "What is this?"}},
        QJsonObject{{"role", "user"}, {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "Parts"}}}}}};
    EXPECT_EQ(modelOfRequest(textOnly), textEndpointModel);
}

TEST_F(VisionRequests, VisionFollowsTheSettingOnUnlessSetOff)
{
    // Nothing has been stored yet, so this is the default. The same adapter then follows each
    // change, so it must not keep the value it first read.
    EXPECT_TRUE(adapter->supportsVision());
    defaults->setValue(GroqLLMAdapter::visionSetting, false);
    EXPECT_FALSE(adapter->supportsVision());
    defaults->setValue(GroqLLMAdapter::visionSetting, true);
    EXPECT_TRUE(adapter->supportsVision());
}

TEST(VisionModelOnTheServer, IsAnApplicationModelSentAsItStandsWithoutAMap)
{
    // Default settings have no entry for this model, so the name is returned unchanged.
    EXPECT_EQ(LlmSettings().modelFor(GroqService::visionModel), GroqService::visionModel);
}
} // namespace
