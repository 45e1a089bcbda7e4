/*
 * Runs a command bar query from the posted notification to the finished answer, through the
 * controller, the real language-model adapter and a backend listening on the loopback address;
 * only the model endpoint behind it is fake. A test queues endpoint replies in the order they will
 * be requested, or sets a verdict that replaces the intent request, then calls ask and inspects
 * the response. The number of requests the endpoint received shows which steps consulted the
 * model. The last test swaps the scripted command provider for the real one and follows a tool
 * call as far as the stored document.
 */
#include "CommandIntent/IntentEngine.h"
#include "CommandUI/ChatViews.h"
#include "CommandUI/CommandBarNotifications.h"
#include "CommandUI/CommandBarState.h"
#include "KorvexCommand/KorvexCommand.h"
#include "KorvexCommand/NullScreenVision.h"
#include "Models/Document.h"
#include "app/command-provider/FolivoCommandProvider.h"
#include "app/llm/GroqLLMAdapter.h"
#include "app/llm/GroqService.h"
#include "app/state/support/LanguageModelStateFixture.h"
#include "platform/NotificationCenter.h"
#include "platform/signin/SignInClient.h"
#include "tests/CommandCore/FakeProviders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>

#include <gtest/gtest.h>

namespace {
/// The intent engine over the real adapter, with the verdict a test picks.
class VerdictIntentService : public IntentEngine
{
public:
    // Keeps a pointer to the fixture's optional, not a copy, so a test can choose or change the
    // verdict after the controller has been built. The optional must outlive this service.
    explicit VerdictIntentService(std::optional<IntentResult> *verdict) : m_verdict(verdict) {}
    // The parameters are taken by value because a coroutine can outlive the call that started it;
    // references to the caller's temporaries could dangle after the first suspension.
    QCoro::Task<IntentResult> resolveIntent(QString query, KorvexCommandContext context, std::optional<QString> image,
                                            QList<KorvexCommandDefinition> tools) override
    {
        // The verdict is copied and stays set, so it answers each later query of the same test as
        // well. While it is empty the real engine runs and uses up one endpoint reply.
        if (*m_verdict)
            co_return IntentResult(**m_verdict);
        co_return co_await IntentEngine::resolveIntent(query, context, image, tools);
    }

private:
    std::optional<IntentResult> *m_verdict;
};

/// The controller over the real language-model adapter, the embedded backend and a fake model endpoint.
class CommandBarEndToEndTest : public LanguageModelStateFixture
{
protected:
    void SetUp() override
    {
        LanguageModelStateFixture::SetUp();
        LlmSettings settings;
        settings.url = endpoint.url();
        settings.apiKey = QStringLiteral("sk-backend-key");
        settings.modelMap = {{QStringLiteral("*"), QStringLiteral("endpoint-model")}};
        settings.timeout = std::chrono::milliseconds(300);
        startState(QStringLiteral("user_bar"), settings, AppStateOptions{});
        // Port 0 lets the system pick a free port, so the adapter's address can only be set once
        // listen has returned the number.
        const quint16 port = server->listen(QHostAddress::LocalHost, 0);
        groq().setSiteUrl(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        // The controller takes ownership of the intent service and the vision stub, while the
        // fixture keeps the verdict they are steered by.
        controller = std::make_unique<KorvexCommand>(
            KorvexCommand::Parts{center, chat, *defaults, std::make_unique<VerdictIntentService>(&verdict),
                                 std::make_unique<NullScreenVision>(), nullptr, nullptr, nullptr, nullptr});
        // The fixture shares ownership of the provider, which lets a test set executeResult after
        // registration.
        provider = std::make_shared<ScriptedProvider>(QStringLiteral("folivo"));
        provider->commandList = {KorvexCommandDefinition{QStringLiteral("folivo.new_note"),
                                                         QStringLiteral("New Note"),
                                                         QStringLiteral("Creates a note"),
                                                         QStringLiteral("doc"),
                                                         {},
                                                         std::nullopt}};
        controller->registerProvider(provider);
        useModel(IntentConfiguration::defaultConfiguration());
    }

    void TearDown() override
    {
        // The controller holds an adapter built on groq() and the defaults, so it has to go before
        // the base class tears its state down.
        controller.reset();
        LanguageModelStateFixture::TearDown();
    }

    void useModel(const IntentConfiguration &configuration)
    {
        // Each call installs a fresh adapter with the configuration, so a test can switch settings
        // after SetUp has already installed the default ones.
        controller->setLLMService(std::make_shared<GroqLLMAdapter>(groq(), *defaults), configuration);
    }

    // Sends one query the way the command bar does and returns the settled answer. The id from
    // startQuery travels with the notification and ties the controller's reply to this query.
    ChatResponse ask(const QString &query)
    {
        const quint64 id = chat.startQuery(query);
        center.post(CommandBarNotifications::processNaturalLanguage, nullptr,
                    {{QStringLiteral("query"), query}, {QStringLiteral("requestId"), id}});
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(waitUntil([this] { return !chat.isLoading(); }));
        // The condition is never true, so this simply keeps events running for 20 ms and lets late
        // updates arrive before the response is read. The result is ignored on purpose.
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        // With no response at all the caller gets an empty one, so its own expectations fail
        // instead of an empty optional being read.
        return chat.currentResponse().value_or(ChatResponse{});
    }

    // Members are destroyed in reverse order, so the controller, declared last, goes before the
    // state, verdict and provider it works with.
    NotificationCenter center;
    CommandBarState chat;
    std::optional<IntentResult> verdict;
    std::shared_ptr<ScriptedProvider> provider;
    std::unique_ptr<KorvexCommand> controller;
};

TEST_F(CommandBarEndToEndTest, DisabledIntentsMeanNoAI)
{
    IntentConfiguration off;
    off.enableLLMIntent = false;
    useModel(off);
    EXPECT_EQ(ask(QStringLiteral("hello")).error,
              QStringLiteral("AI is not available. Please check your configuration."));
    // The refusal has to come before any network traffic, not from a failed request.
    EXPECT_TRUE(endpoint.requests().isEmpty());
}

TEST_F(CommandBarEndToEndTest, FallbackVerdictAsksToRephrase)
{
    // Set directly, this verdict skips the intent request, so no endpoint reply needs to be
    // queued.
    verdict = Intent::FallbackToSearch{};
    EXPECT_EQ(ask(QStringLiteral("zzz")).text,
              QStringLiteral("I'm not sure how to help with that. Could you rephrase your question?"));
}

TEST_F(CommandBarEndToEndTest, ConversationStreamsThroughTheBackend)
{
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Hi there"))); // the intent request: no tool
    // The second request gets the answer in two pieces, which join to "Hello". The "Hi there" of
    // the intent request must not appear in the answer.
    endpoint.enqueue(FakeChatEndpoint::stream({QStringLiteral("Hel"), QStringLiteral("lo")}));
    QStringList streamed;
    QObject::connect(&chat, &CommandBarState::streamingTextChanged, &chat,
                     [&] { streamed.append(chat.streamingText()); });
    const ChatResponse response = ask(QStringLiteral("say hello"));
    EXPECT_EQ(response.text, QStringLiteral("Hello"));
    EXPECT_EQ(response.error, std::nullopt);
    // Looks for the complete text among the updates instead of an exact sequence, so how the
    // pieces are grouped into signals does not matter.
    EXPECT_TRUE(streamed.contains(QStringLiteral("Hello")));
    // Two model requests still make one turn in the history.
    ASSERT_EQ(chat.chatHistory().size(), 1);
    EXPECT_EQ(chat.chatHistory().first().userMessage, QStringLiteral("say hello"));
}

TEST_F(CommandBarEndToEndTest, FailedStreamIsAnError)
{
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Hi there")));
    // The intent request before it succeeds, so the error can only come from the streaming step.
    endpoint.enqueue(FakeChatEndpoint::status(500, "{\"error\":\"down\"}"));
    const ChatResponse response = ask(QStringLiteral("say hello"));
    EXPECT_TRUE(response.error.has_value());
    EXPECT_FALSE(response.error->isEmpty());
}

TEST_F(CommandBarEndToEndTest, ReadToolResultIsSynthesisedByTheModel)
{
    // A successful result with data but no message: the text for the user has to be made from the
    // data.
    provider->executeResult =
        KorvexCommandResult{true, std::nullopt, QMap<QString, QString>{{"title", "Plan"}, {"content", "Ship it"}}};
    // Carries the call id and the raw arguments as a model's tool call would. The command is not
    // in the scripted provider's list, yet its executeResult is still used.
    verdict = Intent::ExecuteAndContinue{QStringLiteral("folivo.read_document"),
                                         {{"title", "Plan"}},
                                         QStringLiteral("call_7"),
                                         QStringLiteral("{\"title\":\"Plan\"}")};
    // With pictures off the model counts as text-only, so the result is summed up in one request without tools.
    defaults->setValue(GroqLLMAdapter::visionSetting, false);
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Plan says: ship it.")));
    EXPECT_EQ(ask(QStringLiteral("read my plan")).text, QStringLiteral("Plan says: ship it."));
    // The preset verdict saves the intent request, so the summing up is the only one.
    ASSERT_EQ(endpoint.requests().size(), 1);
    const QJsonObject sent = endpoint.requests().first().json();
    EXPECT_FALSE(sent.contains(QLatin1String("tools")));
    const QJsonArray messages = sent.value(QLatin1String("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    // The retrieved data is appended to the end of the first message. The result has no date, so
    // the "Last updated" line stays but is blank.
    EXPECT_TRUE(messages.first().toObject().value(QLatin1String("content")).toString().endsWith(
        QStringLiteral("RETRIEVED DATA:\nDOCUMENT: Plan\nLast updated: \n\nCONTENT:\nShip it")));
    EXPECT_EQ(messages.last().toObject().value(QLatin1String("content")).toString(), QStringLiteral("read my plan"));
}

TEST_F(CommandBarEndToEndTest, ActionShowsACardAndAFailedActionAnError)
{
    provider->executeResult = KorvexCommandResult{true, QStringLiteral("Created \"Plan\""), std::nullopt};
    verdict = Intent::ExecuteCommand{QStringLiteral("folivo.new_note"), {{"title", "Plan"}}, QString()};
    ChatResponse response = ask(QStringLiteral("new note Plan"));
    ASSERT_TRUE(response.actionConfirmation.has_value());
    // The card's title is the command's name from the provider's list, not the message in the
    // result.
    EXPECT_EQ(response.actionConfirmation->title, QStringLiteral("New Note"));
    EXPECT_EQ(response.actionConfirmation->type, ActionConfirmation::ActionType::createdNote);
    // The verdict is still set, so the next query runs the same command and only its outcome
    // differs.
    provider->executeResult = KorvexCommandResult::failure(QStringLiteral("The library is read-only."));
    response = ask(QStringLiteral("new note Plan"));
    EXPECT_FALSE(response.actionConfirmation.has_value());
    EXPECT_EQ(response.error, QStringLiteral("The library is read-only."));
    // Neither the success nor the failure may ask the model for wording.
    EXPECT_TRUE(endpoint.requests().isEmpty());
}

TEST_F(CommandBarEndToEndTest, AGroceryListIsNoted)
{
    // Signed in as the backend user, without the subscription that would fill the library.
    setCurrentUser(SignInUser{QStringLiteral("user_bar"), QStringLiteral("user_bar@example.com"), std::nullopt});
    // The scripted provider has to leave first, so that the real one answers for the folivo
    // commands. No verdict is set here, which means the real intent engine reads the model's tool
    // call.
    controller->unregisterProvider(QStringLiteral("folivo"));
    controller->registerProvider(std::make_shared<FolivoCommandProvider>(state.get(), std::chrono::milliseconds(2000)));
    const QString content = QStringLiteral("# Grocery List\n\n## Produce\n- [ ] \n\n## Dairy\n- [ ] ");
    // In a chat completion the arguments of a tool call are a string containing JSON, not a nested
    // object, so they are serialised before going into the call. The line breaks in the content
    // have to survive that extra encoding.
    const QJsonObject arguments{{"title", "Grocery List"}, {"content", content}};
    const QJsonObject call{
        {"id", "call_1"},
        {"type", "function"},
        {"function",
         QJsonObject{{"name", "folivo_create_document"},
                     {"arguments", QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))}}}};
    // As hosted endpoints do: the backend hands it "folivo_create_document" and maps the answer back.
    endpoint.refuseUnacceptedToolNames();
    endpoint.enqueue(FakeChatEndpoint::message(
        {{"role", "assistant"}, {"content", QJsonValue::Null}, {"tool_calls", QJsonArray{call}}}));

    const ChatResponse response = ask(QStringLiteral("Make a grocery list"));
    // On failure the error text is printed, since a missing card alone would not tell which step
    // went wrong.
    ASSERT_TRUE(response.actionConfirmation.has_value()) << response.error.value_or(QString()).toStdString();
    EXPECT_EQ(response.actionConfirmation->title, QStringLiteral("Noted"));
    EXPECT_EQ(response.actionConfirmation->subtitle, QStringLiteral("Created document: Grocery List"));
    EXPECT_EQ(response.actionConfirmation->type, ActionConfirmation::ActionType::createdNote);
    // Once the command has run, its result goes straight to the card without a second model
    // request.
    ASSERT_EQ(endpoint.requests().size(), 1);

    // Builds the real answer widget from the response, to check that the confirmation is shown and
    // not merely stored in the data.
    const AnswerBlocks view(response);
    const QWidget *card = view.findChild<QWidget *>(QStringLiteral("confirmationCard"));
    ASSERT_NE(card, nullptr);
    QStringList texts;
    for (const QLabel *label : card->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Noted")));

    // A card could appear without anything having been saved, so the library itself is searched
    // for the new title.
    const auto created = std::find_if(documents().begin(), documents().end(),
                                      [](const Document *document) { return document->title() == "Grocery List"; });
    ASSERT_NE(created, documents().end());
}
} // namespace
