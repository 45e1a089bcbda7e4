/*
 * Drives one KorvexCommand through scripted parts and checks what reaches the panel, the chat
 * state, the provider and the log. The fixture builds the controller on a notification center, a
 * chat state, settings in a throwaway folder and a clock the test moves by hand. Chat tests set
 * what the intent service will answer, send a question through ask() as a notification with a
 * request id, and then read the response from the chat state. Much of the work runs later in the
 * event loop, so tests wait or call settle() before they look.
 */
#include "CommandUI/CommandBarNotifications.h"
#include "CommandUI/CommandBarState.h"
#include "KorvexCommand/KorvexCommand.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "tests/CommandCore/FakeProviders.h"
#include "tests/KorvexCommand/ScriptedParts.h"
#include "tests/support/RunTask.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {
KorvexCommandDefinition action(const QString &id, const QString &name)
{
    return {id, name, QStringLiteral("Does ") + name, QStringLiteral("doc"), {}, std::nullopt};
}

// Holds the controller and the parts around it. The intent service and the vision part are handed
// over to the controller, so the raw pointers to them are good only while it lives; the hotkeys,
// model and provider are shared with it.
class ControllerTest : public ::testing::Test
{
protected:
    ControllerTest()
    {
        // The raw pointer is taken before the unique_ptr is moved into the parts; afterwards the
        // local is null and the test could no longer reach the service.
        auto intents = std::make_unique<ScriptedIntentService>();
        intent = intents.get();
        auto screen = std::make_unique<ScriptedVision>();
        vision = screen.get();
        hotkeys = std::make_shared<ScriptedHotkeys>();
        KorvexCommand::Parts parts{center,
                                   chat,
                                   defaults,
                                   std::move(intents),
                                   std::move(screen),
                                   nullptr,
                                   hotkeys,
                                   [this](double, double, double) {
                                       ++panelsMade;
                                       return std::make_unique<CountingPanel>(&presented, &dismissed);
                                   },
                                   [this] { return clockMsecs; }};
        controller = std::make_unique<KorvexCommand>(std::move(parts));
        provider = std::make_shared<ScriptedProvider>(QStringLiteral("folivo"));
        // Seven commands are two more than the five default rows, so a test can see that the list
        // is cut and can search for one outside it, such as Cmd 6.
        for (int index = 0; index < 7; ++index)
            provider->commandList.append(
                action(QStringLiteral("folivo.c%1").arg(index), QStringLiteral("Cmd %1").arg(index)));
        controller->registerProvider(provider);
        controller->setLLMService(model, IntentConfiguration::defaultConfiguration());
    }

    /// Lets the queued handlers and chat-state updates run.
    void settle()
    {
        // A handler may queue further work while it runs, so one pass may not be enough. The
        // passes do not sleep, so a timer that is not yet due stays pending.
        for (int round = 0; round < 20; ++round)
            QCoreApplication::processEvents();
    }

    /// Starts a request as the panel does and waits until it has an answer.
    ChatResponse ask(const QString &query)
    {
        // startQuery comes first because it puts the chat state into loading and gives the id, by
        // which the answer is later matched to the question on show.
        const quint64 id = chat.startQuery(query);
        center.post(CommandBarNotifications::processNaturalLanguage, nullptr,
                    {{QStringLiteral("query"), query}, {QStringLiteral("requestId"), id}});
        // Loading must end on every path a test takes through here, or this check fails. A blank
        // query does not end it and is therefore tested without ask().
        EXPECT_TRUE(waitUntil([this] { return !chat.isLoading(); }));
        settle();
        return chat.currentResponse().value_or(ChatResponse{});
    }

    // Must stay above defaults, whose initializer takes a path from it; members are built in the
    // order of their declaration.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.ini"))};
    NotificationCenter center;
    CommandBarState chat;
    ScriptedIntentService *intent = nullptr;
    ScriptedVision *vision = nullptr;
    std::shared_ptr<ScriptedHotkeys> hotkeys;
    std::shared_ptr<StubModel> model = std::make_shared<StubModel>();
    std::shared_ptr<ScriptedProvider> provider;
    int panelsMade = 0;
    int presented = 0;
    int dismissed = 0;
    // Read through the clock lambda at each call, so adding 100 moves the controller's time on by
    // 100 ms without waiting.
    qint64 clockMsecs = 1'000'000;
    // Declared last so that it is destroyed first, while the center, chat state, settings and
    // counters it was given still exist.
    std::unique_ptr<KorvexCommand> controller;
};

// The presses come at 0, 100, 200 and 300 ms and mean show, hide, refused, show. Only showing is
// gated, since the hide at 100 ms goes through.
TEST_F(ControllerTest, ShowGateCountsFromTheLastAcceptedShowing)
{
    controller->configure(CommandConfiguration::defaultConfiguration());
    hotkeys->press();
    EXPECT_TRUE(controller->isVisible());
    clockMsecs += 100;
    hotkeys->press();
    EXPECT_FALSE(controller->isVisible());
    clockMsecs += 100;
    hotkeys->press();
    EXPECT_FALSE(controller->isVisible()) << "within 0.3 s of the first showing";
    // Now exactly 300 ms have passed since the first showing, which is enough. Had the refused
    // press at 200 ms restarted the count, only 100 ms would have passed and this press would be
    // refused too.
    clockMsecs += 100;
    hotkeys->press();
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(panelsMade, 1);
    EXPECT_EQ(presented, 2);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(ControllerTest, DefaultRowsAreFiveActionsThenRecentItems)
{
    // Three recent items after five of the seven commands make eight rows: commands c0 to c4 fill
    // rows 0 to 4, and the recent items start at row 5.
    for (int index = 0; index < 3; ++index) {
        provider->recent.append(KorvexRecentItem{QStringLiteral("r%1").arg(index),
                                                 QStringLiteral("R"),
                                                 std::nullopt,
                                                 QStringLiteral("doc"),
                                                 QStringLiteral("folivo"),
                                                 QDateTime::fromSecsSinceEpoch(100 - index),
                                                 {}});
    }
    controller->showPanel();
    ASSERT_TRUE(waitUntil([this] { return controller->results().size() == 8; }));
    EXPECT_EQ(controller->results().at(4).id(), QStringLiteral("cmd:folivo.c4"));
    EXPECT_EQ(controller->results().at(5).id(), QStringLiteral("recent:folivo:r0"));
    EXPECT_EQ(controller->selectedIndex(), 0);
}

TEST_F(ControllerTest, OnlyTheLatestQueryWritesRows)
{
    // Each query ranks its own command first, so rows written by the older search would show.
    provider->answerDelay = std::chrono::milliseconds(20);
    controller->showPanel();
    controller->setSearchQuery(QStringLiteral("Cmd 3"));
    // Lets the first search start before the second query replaces it; otherwise the older one
    // might never run and there would be nothing to drop.
    settle();
    controller->setSearchQuery(QStringLiteral("Cmd 5"));
    QList<QList<CommandResultType>> written;
    QObject::connect(controller.get(), &KorvexCommand::resultsChanged, controller.get(),
                     [&] { written.append(controller->results()); });
    ASSERT_TRUE(waitUntil([&] { return !written.isEmpty(); }));
    // The wait is longer than the 20 ms answer delay, so a late write by the older search would
    // show up as a second entry.
    QTest::qWait(50);
    ASSERT_EQ(written.size(), 1);
    ASSERT_FALSE(written.first().isEmpty());
    EXPECT_EQ(written.first().first().id(), QStringLiteral("cmd:folivo.c5"));
}

TEST_F(ControllerTest, HidingEmptiesRowsAndClearingRestoresDefaults)
{
    controller->showPanel();
    controller->setSearchQuery(QStringLiteral("Cmd 6"));
    ASSERT_TRUE(waitUntil([this] {
        return !controller->results().isEmpty()
               && controller->results().first().id() == QStringLiteral("cmd:folivo.c6");
    }));
    controller->setSearchQuery(QString());
    EXPECT_EQ(controller->results().size(), 5);
    controller->hidePanel();
    EXPECT_TRUE(controller->results().isEmpty());
}

TEST_F(ControllerTest, SelectionWrapsAndExecuteSelectedChecksItsIndex)
{
    controller->selectNext();
    EXPECT_EQ(controller->selectedIndex(), 0);
    controller->showPanel();
    settle();
    // With five rows, stepping back from 0 lands on 4, and stepping on from 4 returns to 0.
    controller->selectPrevious();
    EXPECT_EQ(controller->selectedIndex(), 4);
    controller->selectNext();
    EXPECT_EQ(controller->selectedIndex(), 0);
    controller->selectPrevious();
    // Row 4 is selected again by now, so c4 is the command that must run. The panel hides on
    // execution, which gives the test something to wait for.
    center.post(CommandBarNotifications::executeSelected);
    ASSERT_TRUE(waitUntil([this] { return !controller->isVisible(); }));
    EXPECT_EQ(provider->executedIds, QStringList{QStringLiteral("folivo.c4")});
}

TEST_F(ControllerTest, RequestDataPostsFourNotificationsInOrder)
{
    QStringList names;
    center.observe(CommandBarNotifications::quickActionsUpdated, &center,
                   [&](const Notification &n) { names.append(n.name); });
    center.observe(CommandBarNotifications::recentItemsUpdated, &center,
                   [&](const Notification &n) { names.append(n.name); });
    center.observe(CommandBarNotifications::resultsUpdated, &center,
                   [&](const Notification &n) { names.append(n.name); });
    center.observe(CommandBarNotifications::llmAvailabilityUpdated, &center, [&](const Notification &n) {
        names.append(n.name);
        EXPECT_TRUE(n.userInfo.value(QStringLiteral("isLLMAvailable")).toBool());
    });
    // Posting only queues the work: nothing has been recorded when post returns, and all four
    // names arrive once the event loop runs.
    center.post(CommandBarNotifications::requestData);
    EXPECT_TRUE(names.isEmpty()) << "the handler works after the posting call";
    settle();
    EXPECT_EQ(names,
              (QStringList{CommandBarNotifications::quickActionsUpdated, CommandBarNotifications::recentItemsUpdated,
                           CommandBarNotifications::resultsUpdated, CommandBarNotifications::llmAvailabilityUpdated}));
}

TEST_F(ControllerTest, RefusedHotkeyIsLoggedAsSuch)
{
    QStringList lines;
    ScopedLogSink sink([&lines](const QString &line) { lines.append(line); });
    hotkeys->refusal = QStringLiteral("BadAccess: another client holds the grab");
    controller->configure(CommandConfiguration::defaultConfiguration());
    // The whole list is compared, so a refusal must leave one line with the registrar's reason and
    // no line that claims success.
    EXPECT_EQ(lines, QStringList{QStringLiteral("KorvexCommand: Could not register hotkey Ctrl+Space: BadAccess: "
                                                "another client holds the grab")});
    hotkeys->refusal.reset();
    CommandConfiguration other = CommandConfiguration::defaultConfiguration();
    other.primaryHotkey = HotkeyDefinition{HotkeyDefinition::Key::k, HotkeyDefinition::Modifiers{8}};
    controller->configure(other);
    EXPECT_EQ(lines.last(), QStringLiteral("KorvexCommand: Registered hotkey Ctrl+Space"));
    EXPECT_EQ(hotkeys->registered.last(), other.primaryHotkey);
}

TEST_F(ControllerTest, UnavailableModelAnswersWithAnErrorAndNoLoading)
{
    model->available = false;
    const ChatResponse response = ask(QStringLiteral("hello"));
    EXPECT_EQ(response.error, QStringLiteral("AI is not available. Please check your configuration."));
    // No query was recorded, so the request ended before the intent service was asked to resolve
    // it. The error still ends the loading, or the wait in ask() would have failed.
    EXPECT_TRUE(intent->resolvedQueries.isEmpty());
}

TEST_F(ControllerTest, EmptyQueryLeavesThePanelAlone)
{
    QStringList lines;
    ScopedLogSink sink([&lines](const QString &line) { lines.append(line); });
    const quint64 id = chat.startQuery(QStringLiteral("   "));
    // Runs the request directly because ask() waits for loading to end, and a query of blanks
    // returns early without touching the chat state.
    runTask(controller->processNaturalLanguageQuery(QStringLiteral("   "), id));
    settle();
    EXPECT_TRUE(chat.isLoading());
    EXPECT_FALSE(chat.currentResponse().has_value());
    EXPECT_TRUE(lines.contains(QStringLiteral("[KorvexCommand] Empty query, returning")));
}

TEST_F(ControllerTest, FallbackAsksToRephrase)
{
    EXPECT_EQ(ask(QStringLiteral("zzz")).text,
              QStringLiteral("I'm not sure how to help with that. Could you rephrase your question?"));
}

TEST_F(ControllerTest, ConversationStreamsAndCapturesOnlyWhenAsked)
{
    intent->verdict = Intent::Conversational{};
    intent->chunks = {QStringLiteral("Hel"), QStringLiteral("lo")};
    QStringList streamed;
    // The service passes on the whole text so far, so the chunks Hel and lo arrive as Hel and
    // Hello. The last, empty entry is the streaming text being cleared as the request finishes.
    QObject::connect(&chat, &CommandBarState::streamingTextChanged, &chat,
                     [&] { streamed.append(chat.streamingText()); });
    EXPECT_EQ(ask(QStringLiteral("hello")).text, QStringLiteral("Hello"));
    EXPECT_EQ(streamed, (QStringList{QStringLiteral("Hel"), QStringLiteral("Hello"), QString()}));
    EXPECT_EQ(vision->descriptions, 0) << "a plain hello uploads no screen";
    ask(QStringLiteral("tell me about this page"));
    EXPECT_EQ(vision->descriptions, 1);
    EXPECT_EQ(intent->lastScreenDescription, QStringLiteral("a text editor"));
}

TEST_F(ControllerTest, ScreenQuestionWithVisionSkipsTheIntentEngine)
{
    intent->vision = true;
    intent->chunks = {QStringLiteral("An editor")};
    vision->image = QStringLiteral("QUJD");
    EXPECT_EQ(ask(QStringLiteral("what's on my screen")).text, QStringLiteral("An editor"));
    EXPECT_TRUE(intent->resolvedQueries.isEmpty());
    // Without vision the same question goes through resolveIntent. That is the only scripted call
    // that stores an image, so lastImage shows the picture was handed to it.
    intent->vision = false;
    ask(QStringLiteral("what's on my screen"));
    EXPECT_EQ(intent->lastImage, QStringLiteral("QUJD"));
}

TEST_F(ControllerTest, DocumentContextJoinsTheSelection)
{
    provider->searchResults = {KorvexSearchResult{QStringLiteral("1"),
                                                  QStringLiteral("Bees"),
                                                  QStringLiteral("All about bees"),
                                                  QStringLiteral("doc"),
                                                  QStringLiteral("folivo"),
                                                  1,
                                                  {}},
                               KorvexSearchResult{QStringLiteral("2"),
                                                  QStringLiteral("Hives"),
                                                  std::nullopt,
                                                  QStringLiteral("doc"),
                                                  QStringLiteral("folivo"),
                                                  0.5,
                                                  {}}};
    ask(QStringLiteral("what is in my notes about bees"));
    EXPECT_EQ(intent->lastContext.selectedText,
              QStringLiteral("Relevant documents from Folivo:\n- Bees: All about bees\n- Hives: "));
}

TEST_F(ControllerTest, ActionShowsACard)
{
    provider->commandList.append(action(QStringLiteral("folivo.new_note"), QStringLiteral("New Note")));
    // The command was added after the fixture had registered the provider, so the provider is
    // registered once more.
    controller->registerProvider(provider);
    provider->executeResult = KorvexCommandResult{true, QStringLiteral("Created \"Plan\""), std::nullopt};
    intent->verdict = Intent::ExecuteCommand{QStringLiteral("folivo.new_note"), {{"title", "Plan"}}, QString()};
    const ChatResponse response = ask(QStringLiteral("make a note called Plan"));
    ASSERT_TRUE(response.actionConfirmation.has_value());
    EXPECT_EQ(response.actionConfirmation->title, QStringLiteral("New Note"));
    EXPECT_EQ(response.actionConfirmation->subtitle, QStringLiteral("Created \"Plan\""));
    EXPECT_EQ(response.actionConfirmation->type, ActionConfirmation::ActionType::createdNote);
    EXPECT_EQ(provider->lastParameters.value(QStringLiteral("title")).toString(), QStringLiteral("Plan"));
}

TEST_F(ControllerTest, FailedActionIsAnErrorNotACard)
{
    provider->executeResult = KorvexCommandResult{false, std::nullopt, std::nullopt};
    intent->verdict = Intent::ExecuteCommand{QStringLiteral("folivo.c1"), {}, QString()};
    ChatResponse response = ask(QStringLiteral("do it"));
    EXPECT_FALSE(response.actionConfirmation.has_value());
    EXPECT_EQ(response.error, QStringLiteral("Unknown error"));
    // An exception from the provider ends the same way as a failed result, with the exception's
    // own text as the error.
    provider->executeFails = true;
    response = ask(QStringLiteral("do it again"));
    EXPECT_EQ(response.error, QStringLiteral("provider broke"));
}

TEST_F(ControllerTest, ReadToolResultIsSynthesised)
{
    provider->executeResult =
        KorvexCommandResult{true, std::nullopt, QMap<QString, QString>{{"title", "Plan"}, {"content", "Body"}}};
    intent->verdict = Intent::ExecuteAndContinue{
        QStringLiteral("folivo.read_document"), {{"title", "Plan"}}, QStringLiteral("call-1"), QStringLiteral("{}")};
    intent->synthesis = QStringLiteral("Plan says Body.");
    QStringList statuses;
    QObject::connect(&chat, &CommandBarState::toolStatusChanged, &chat,
                     [&] { statuses.append(chat.toolStatus().value_or(QStringLiteral("-"))); });
    EXPECT_EQ(ask(QStringLiteral("read Plan")).text, QStringLiteral("Plan says Body."));
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Reading \"Plan\"..."), QStringLiteral("Analyzing results..."),
                                     QStringLiteral("-")}));
    ASSERT_EQ(intent->toolResults.size(), 1);
    EXPECT_EQ(intent->toolResults.first().toolCallId, QStringLiteral("call-1"));
    // The result data is laid out as text for the service. It holds no update time, so that label
    // stays with nothing after it.
    EXPECT_EQ(intent->toolResults.first().result, QStringLiteral("DOCUMENT: Plan\nLast updated: \n\nCONTENT:\nBody"));
    // The tool has run, but the service throws while wording the answer; the user then gets a
    // plain closing text.
    intent->synthesisFails = true;
    EXPECT_EQ(ask(QStringLiteral("read Plan")).text, QStringLiteral("Request completed."));
}

TEST_F(ControllerTest, OlderRequestsAnswerIsDropped)
{
    intent->verdict = Intent::Conversational{};
    intent->chunks = {QStringLiteral("old answer")};
    const quint64 older = chat.startQuery(QStringLiteral("first"));
    // The handler is queued by post, so the reset and the second query below take effect before
    // the first request is worked on.
    center.post(CommandBarNotifications::processNaturalLanguage, nullptr,
                {{QStringLiteral("query"), QStringLiteral("first")}, {QStringLiteral("requestId"), older}});
    chat.reset();
    const quint64 newer = chat.startQuery(QStringLiteral("second"));
    // The older request must really have reached the intent service, or the checks below would
    // pass simply because nothing had answered.
    ASSERT_TRUE(waitUntil([&] { return intent->resolvedQueries.size() == 1; }));
    settle();
    // Loading stays on because the second request was started in the chat state but never posted.
    // The older answer carries an outdated id and must not end it.
    EXPECT_TRUE(chat.isLoading());
    EXPECT_EQ(chat.currentUserMessage(), QStringLiteral("second"));
    EXPECT_FALSE(chat.currentResponse().has_value());
    Q_UNUSED(newer);
}

TEST_F(ControllerTest, UserTextStaysOutOfTheLogUnlessDebugLogging)
{
    QStringList lines;
    ScopedLogSink sink([&lines](const QString &line) { lines.append(line); });
    ask(QStringLiteral("secret plans"));
    EXPECT_TRUE(lines.filter(QStringLiteral("secret plans")).isEmpty());
    // The text has 6 + 1 + 5 = 12 characters, and only that length is logged.
    EXPECT_TRUE(lines.contains(QStringLiteral("[KorvexCommand] Processing query: (12 characters)")));
    // The setting takes effect on the next query, with no need to configure the controller again.
    defaults.setValue(QStringLiteral("debugLogging"), true);
    ask(QStringLiteral("secret plans"));
    EXPECT_TRUE(lines.contains(QStringLiteral("[KorvexCommand] Processing query: secret plans")));
}
} // namespace
