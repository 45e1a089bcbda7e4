// The agent sidebar in the main window, as a new user meets it: hidden at first, toggled by the Agent button and
// View > Toggle Agent Sidebar (Ctrl+Shift+A); a request typed there runs the agent, whose rows, indicator, card
// and inline marks appear, and whose edit the card applies or rejects once.
#include "app/window/MainWindow.h"

#include "app/state/support/AppStateFixture.h"

#include "Components/KorvexTransition.h"
#include "Models/TextRange.h"
#include "app/agent/AgentService.h"
#include "app/agent/SubagentService.h"
#include "app/backend/ConvexUsers.h"
#include "app/backend/UserResponses.h"
#include "app/editor/FolivoTextView.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/sidebar/AgentSidebarView.h"
#include "app/sidebar/ComposerView.h"
#include "app/sidebar/MessageRows.h"
#include "app/sidebar/RichDiffCard.h"
#include "app/sidebar/ThinkingIndicator.h"
#include "app/suggestions/InlineDiffManager.h"
#include "app/window/AgentSidebarColumn.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/MainView.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "support/ServerSignIn.h"

#include <QApplication>
#include <QEnterEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <functional>

using namespace std::chrono_literals;

namespace {
// The tests put this sentence into a document, and the scripted edit looks for it word for word.
// It has to stand there exactly once for the edit to be applied.
const QString heron = QStringLiteral("The heron colony came back to the north marsh.");
const QString rewritten = QStringLiteral("The herons returned to the north marsh.");

/// A model reply that calls one tool with the arguments.
FakeChatEndpoint::Reply callingTool(const QString &name, const QJsonObject &arguments)
{
    // The arguments travel as a string holding compact JSON, not as a nested object, which is the
    // form of tool calls in the chat completions format.
    const QJsonObject call{{"id", "call_1"},
                           {"type", "function"},
                           {"function", QJsonObject{{"name", name},
                                                    {"arguments", QString::fromUtf8(QJsonDocument(arguments).toJson(
                                                                      QJsonDocument::Compact))}}}};
    return FakeChatEndpoint::message(
        QJsonObject{{"role", "assistant"}, {"content", QJsonValue::Null}, {"tool_calls", QJsonArray{call}}},
        QStringLiteral("tool_calls"));
}

/// The model's call of apply_edit on the document.
FakeChatEndpoint::Reply applyEditCall(const QUuid &documentId)
{
    // The snippet must match the stored text exactly, so a test that uses this reply needs a
    // document that contains the heron sentence.
    return callingTool(QStringLiteral("apply_edit"), QJsonObject{{"document_id", Uuid::text(documentId)},
                                                                 {"original_snippet", heron},
                                                                 {"new_snippet", rewritten},
                                                                 {"explanation", "Shorter and plainer."}});
}

/// What a double click delivers: a click, then a second press that is a double click, and its release.
void doubleClick(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
    QTest::mouseDClick(widget, Qt::LeftButton);
    QTest::mouseRelease(widget, Qt::LeftButton);
}

// Drives the real main window against a scripted model. Each test queues its replies in the
// endpoint, acts through keys and clicks, and waits until the agent is done before it looks at
// rows, cards, marks and text. Replies are used in the order they were queued, so they have to be
// queued before the request that needs them.
class AgentSidebarTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        // With a scale of 0 a toggle has its full effect at once, so tests can check visibility
        // and width right after it. Tests about the movement itself set a larger scale.
        KorvexTransition::setDurationScale(0);
        // The fixture's backend has no language model: this one replaces it before anything was sent.
        if (backendHasModel())
            useBackendWithModel(endpoint.url());
        // The state is made after the backend was chosen, and the window after the state, since
        // each is built on the one before.
        state = makeState();
        adoptUser();
        window = std::make_unique<MainWindow>(*defaults);
        window->resize(1300, 800);
        window->showContent(MainWindow::Content::main, state.get());
        window->show();
        window->activateWindow();
        // Qt reports a focus widget only while a window of the program is active; without this
        // wait the focus checks would depend on timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override
    {
        // The window was handed a plain pointer to the state, so it goes first, before the fixture
        // takes down what lies under it.
        window.reset();
        // The scale is shared by the whole process and would otherwise stay at this test's value
        // for the tests that run after it.
        KorvexTransition::setDurationScale(1);
        AppStateFixture::TearDown();
    }

    // Called from SetUp, when the object is fully constructed, so an override in a derived fixture
    // takes effect.
    virtual bool backendHasModel() const { return true; }
    MainView &main() { return *window->mainView(); }
    AgentSidebarView &sidebar() { return *main().agentSidebar(); }
    AgentService &agent() { return *state->agent(); }

    QAction *menuAction(const QString &text)
    {
        // Looks one level deep, at the actions directly in each menu of the menu bar, and compares
        // the whole text. Without a match the result is null, which the caller has to check.
        for (QAction *menu : window->menuBar()->actions())
            for (QAction *action : menu->menu()->actions())
                if (action->text() == text)
                    return action;
        return nullptr;
    }

    /// Opens a document holding the heron sentence and asks the agent, through the sidebar, to rewrite it.
    Document *askForARewrite()
    {
        // The sentence is followed by a second paragraph, so a test can see that an applied edit
        // leaves the rest of the text alone.
        Document *notes = storedDocument(QStringLiteral("Field notes"), heron + QStringLiteral("\n\nMore notes.\n"));
        state->reloadDocuments();
        main().navigator()->setSelectedDocument(notes);
        // The run takes two model requests: the first is answered by the tool call, the second,
        // after the tool has run, by the closing words. Both replies wait in the queue before
        // anything is typed.
        endpoint.enqueue(applyEditCall(notes->id()));
        endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("I proposed a shorter **first sentence**:\n```\n")
                                                + rewritten + QStringLiteral("\n```")));
        // The shortcut toggles, so the sidebar has to be hidden when this helper is called. The
        // helper returns right after Return is pressed; callers wait for the agent themselves.
        QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QPlainTextEdit *input = sidebar().composerView()->inputField();
        input->setFocus();
        QTest::keyClicks(input, QStringLiteral("Make the first sentence shorter"));
        QTest::keyClick(input, Qt::Key_Return);
        return notes;
    }

    /// A memory of the signed-in user: a topic the user writes about.
    void storeTopic(const QString &topic)
    {
        // Runs to its end before returning, so the memory is stored before the test sends its
        // first request.
        runTask(ConvexUsers::createMemory(
            *convex, {MemoryInput{topic, QStringLiteral("topic"), std::nullopt, std::nullopt}}));
    }

    FakeChatEndpoint endpoint;
    std::unique_ptr<MainWindow> window;
};

// Four ways to toggle are used in turn, the menu action, the shortcut, the button and a posted
// notification, and they must act on one state: shown, hidden, shown, hidden.
TEST_F(AgentSidebarTest, TheSidebarStartsHiddenAndTheCommandsToggleIt)
{
    EXPECT_FALSE(sidebar().isVisible());
    QAction *toggle = menuAction(QStringLiteral("Toggle Agent Sidebar"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));

    toggle->trigger();
    EXPECT_TRUE(sidebar().isVisible());
    EXPECT_EQ(sidebar().width(), 380);
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(sidebar().isVisible());
    main().agentButton()->click();
    EXPECT_TRUE(sidebar().isVisible());
    EXPECT_TRUE(main().agentButton()->isChecked());
    NotificationCenter::defaultCenter().post(QStringLiteral("ToggleAgentSidebar"));
    EXPECT_FALSE(sidebar().isVisible());
    EXPECT_FALSE(main().agentButton()->isChecked());
}

// The column opens and closes along the spring; the sidebar keeps its width while the column moves, and a press
// during a move turns it where it stands.
TEST_F(AgentSidebarTest, TheColumnMovesAlongTheSpringAndASecondPressTurnsIt)
{
    // A fifth of the normal duration keeps the test short but leaves enough frames to catch the
    // column while it moves.
    KorvexTransition::setDurationScale(0.2);
    AgentSidebarColumn &column = *main().agentSidebarColumn();
    auto *split = main().findChild<QSplitter *>();
    const int editorWidth = split->sizes().at(1);
    bool reflowed = false;
    const auto watchUntil = [&](auto condition) {
        return waitUntil(
            [&] {
                // Remembers a wrong width once seen: a later poll with the right width must not
                // wipe out an earlier failure. The width counts only while the column moves.
                reflowed = reflowed || (column.isMoving() && sidebar().width() != 380);
                return condition();
            },
            2s);
    };

    main().agentButton()->click();
    EXPECT_TRUE(main().showAgentSidebar());
    EXPECT_TRUE(sidebar().isVisible());
    EXPECT_TRUE(column.isMoving());
    // Past 100 of its 380 pixels the column is well under way but not yet open, so the next click
    // falls into the middle of the move.
    ASSERT_TRUE(watchUntil([&] { return column.width() > 100; }));
    main().agentButton()->click();
    // The wanted state and the button change with the press, while the sidebar stays visible until
    // the column has closed.
    EXPECT_FALSE(main().showAgentSidebar());
    EXPECT_FALSE(main().agentButton()->isChecked());
    EXPECT_TRUE(sidebar().isVisible()) << "the sidebar slides out";
    ASSERT_TRUE(watchUntil([&] { return !column.isVisible(); }));
    EXPECT_FALSE(column.isMoving());
    // The splitter may hand out the freed width a little after the column is hidden, so this waits
    // instead of checking once.
    EXPECT_TRUE(waitUntil([&] { return split->sizes().at(1) == editorWidth; }, 1s)) << "the editor has its width back";

    main().agentButton()->click();
    ASSERT_TRUE(watchUntil([&] { return !column.isMoving(); }));
    EXPECT_TRUE(sidebar().isVisible());
    EXPECT_EQ(column.width(), 380);
    EXPECT_EQ(sidebar().geometry(), column.rect());
    // The open column takes its own width and one splitter handle from the editor: an editor of
    // 1000 with a handle of 5 would be left with 615.
    EXPECT_EQ(split->sizes().at(1), editorWidth - 380 - split->handleWidth());

    // Two presses before a frame: the close is turned back at once and the column stays as it was.
    main().agentButton()->click();
    main().agentButton()->click();
    ASSERT_TRUE(watchUntil([&] { return !column.isMoving(); }));
    EXPECT_TRUE(main().showAgentSidebar());
    EXPECT_TRUE(sidebar().isVisible());
    EXPECT_EQ(column.width(), 380);
    EXPECT_EQ(column.minimumWidth(), MainView::agentSidebarMinimumWidth) << "settled, the bounds hold again";
    EXPECT_FALSE(reflowed) << "the sidebar kept its width while the column moved";
}

// The sparkle bounces once for each change of the shown state, and not for a request that changes nothing.
TEST_F(AgentSidebarTest, TheSparkleBouncesOnEachChange)
{
    KorvexTransition::setDurationScale(0.2);
    for (const bool show : {true, false}) {
        main().setShowAgentSidebar(show);
        EXPECT_TRUE(main().isAgentSymbolBouncing());
        ASSERT_TRUE(waitUntil([&] { return !main().isAgentSymbolBouncing(); }, 2s));
        EXPECT_DOUBLE_EQ(main().agentSymbolScale(), 1.0);
        // Asks for the state that already holds, which must not start a bounce. The wait above
        // matters here, as a bounce still running would look like a new one.
        main().setShowAgentSidebar(show);
        EXPECT_FALSE(main().isAgentSymbolBouncing());
    }
}

// The stored width is held between 300 and 600: 450 is kept, 900 becomes 600 and 100 becomes 300.
// The value is read again on each call, so no new window is needed.
TEST_F(AgentSidebarTest, TheIdealWidthComesFromTheUserDefaultWithinBounds)
{
    defaults->setValue(MainView::agentSidebarWidthKey, 450.0);
    EXPECT_EQ(main().idealAgentSidebarWidth(), 450);
    defaults->setValue(MainView::agentSidebarWidthKey, 900.0);
    EXPECT_EQ(main().idealAgentSidebarWidth(), 600);
    defaults->setValue(MainView::agentSidebarWidthKey, 100.0);
    EXPECT_EQ(main().idealAgentSidebarWidth(), 300);
}

TEST_F(AgentSidebarTest, ANewUserAsksForARewriteAndAppliesItAsOneStep)
{
    bool worked = false;
    QObject::connect(&agent(), &AgentService::workingStateChanged, [&] {
        // The indicator is gone again by the end of the run, so its appearance is caught while the
        // agent reports its states and kept in the flag.
        worked = worked || (sidebar().indicator()->isVisible() && !sidebar().indicator()->status().text.isEmpty());
    });
    Document *notes = askForARewrite();
    // Both conditions are needed: the proposed edit is there before the model's closing words, and
    // the rows are complete only when the agent has stopped.
    ASSERT_TRUE(waitUntil([&] { return !agent().isThinking() && !agent().pendingDiffs().isEmpty(); }, 10s));
    EXPECT_TRUE(worked) << "the indicator showed what the agent did";
    EXPECT_FALSE(sidebar().indicator()->isVisible());
    EXPECT_TRUE(sidebar().composerView()->inputField()->toPlainText().isEmpty());

    QStringList rows;
    // A row that is not a tool call is taken to be a message row, and the cast is used unchecked;
    // a new kind of row needs its own branch here.
    for (QWidget *row : sidebar().messageRows()) {
        if (auto *tool = qobject_cast<ToolCallRow *>(row))
            rows.append(QStringLiteral("tool: ") + tool->title());
        else
            rows.append(rawValue(qobject_cast<StreamingMessageRow *>(row)->message().role));
    }
    EXPECT_EQ(rows, (QStringList{QStringLiteral("user"), QStringLiteral("tool: Applied edit"),
                                 QStringLiteral("assistant")}));
    ASSERT_EQ(sidebar().cards().size(), 1);
    EXPECT_EQ(state->inlineDiffManager()->validDiffs().size(), 1);
    // A proposed edit exists as a card and an inline mark only; the document keeps its text until
    // Apply is pressed.
    EXPECT_EQ(main().editor()->text(), heron + QStringLiteral("\n\nMore notes.\n"));

    QPushButton *apply = sidebar().cards().first()->findChild<QPushButton *>(QStringLiteral("apply"));
    doubleClick(apply);
    ASSERT_TRUE(waitUntil([&] { return main().editor()->text().startsWith(rewritten); }, 5s));
    // The condition never holds, so this simply runs the event loop for 300 ms. A second
    // application caused by the double click gets time to show before the text is compared.
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(main().editor()->text(), rewritten + QStringLiteral("\n\nMore notes.\n"));
    EXPECT_TRUE(agent().pendingDiffs().isEmpty());
    EXPECT_TRUE(sidebar().cards().isEmpty());
    EXPECT_TRUE(state->inlineDiffManager()->validDiffs().isEmpty());
    // Counts the agent's notes about applied edits. The text alone might not reveal a second
    // attempt, since after the first one the original sentence is no longer there.
    const qsizetype applied = std::count_if(agent().messages().cbegin(), agent().messages().cend(),
                                            [](const AgentMessage &message) {
                                                return message.content.startsWith(QStringLiteral("Applied edit to '"));
                                            });
    EXPECT_EQ(applied, 1) << "a double click applies once";

    // The edit is one step of the editor, which undo takes back whole.
    QUndoStack *steps = main().editor()->editor()->textView()->undoStack();
    EXPECT_EQ(steps->undoText(), QStringLiteral("Accept Change"));
    // One undo has to bring back the full original sentence; were the edit recorded as a removal
    // and an insertion, a half-changed text would be left.
    steps->undo();
    EXPECT_EQ(main().editor()->text(), heron + QStringLiteral("\n\nMore notes.\n"));
    Q_UNUSED(notes);
}

// Rejecting has to clear the pending edit, the inline mark and the card together, while the
// document stays as it was before the agent ran.
TEST_F(AgentSidebarTest, RejectRemovesTheMarkAndLeavesTheText)
{
    askForARewrite();
    ASSERT_TRUE(waitUntil([&] { return !agent().isThinking() && !agent().pendingDiffs().isEmpty(); }, 10s));
    ASSERT_EQ(state->inlineDiffManager()->validDiffs().size(), 1);
    sidebar().cards().first()->findChild<QPushButton *>(QStringLiteral("reject"))->click();
    ASSERT_TRUE(waitUntil([&] { return agent().pendingDiffs().isEmpty(); }, 5s));
    // Asks for the whole list and not just the valid marks, so a mark that was merely made invalid
    // would still be noticed.
    EXPECT_TRUE(state->inlineDiffManager()->inlineDiffs().isEmpty());
    EXPECT_EQ(main().editor()->text(), heron + QStringLiteral("\n\nMore notes.\n"));
    // The result is ignored on purpose: the wait gives the card time to go, and the expectation
    // after it decides.
    waitUntil([&] { return sidebar().cards().isEmpty(); }, 1s);
    EXPECT_TRUE(sidebar().cards().isEmpty());
}

// The run leaves one checkpoint although its edit is still pending. Without a selected document
// the section is hidden, and clearing then empties rows, cards and the agent's checkpoints.
TEST_F(AgentSidebarTest, TheCheckpointsOfTheShownDocumentAreListedAndClearingEmptiesAll)
{
    askForARewrite();
    ASSERT_TRUE(waitUntil([&] { return !agent().isThinking(); }, 10s));
    sidebar().show();
    // Asks whether the section would show within the sidebar, so the answer depends on the
    // section's own state and not on whether the window is on screen.
    EXPECT_TRUE(sidebar().checkpointsSection()->isVisibleTo(&sidebar()));
    EXPECT_EQ(sidebar().checkpointCount()->text(), QStringLiteral("1"));
    main().navigator()->setSelectedDocument(nullptr);
    EXPECT_FALSE(sidebar().checkpointsSection()->isVisibleTo(&sidebar()));

    sidebar().clearButton()->click();
    EXPECT_TRUE(sidebar().messageRows().isEmpty());
    EXPECT_TRUE(sidebar().cards().isEmpty());
    EXPECT_TRUE(agent().checkpoints().isEmpty());
}
// Follows one card through a refusal and back: the sentence is doubled, Apply is refused and
// disabled, the copy is deleted, Apply is offered again, and Reject at last removes the card.
TEST_F(AgentSidebarTest, ARefusedApplySaysWhyAndLeavesRejectToTheUser)
{
    askForARewrite();
    ASSERT_TRUE(waitUntil([&] { return !agent().isThinking() && !agent().pendingDiffs().isEmpty(); }, 10s));
    // The user writes the sentence a second time: the edit no longer knows which one it was made for.
    const QString twice = heron + QStringLiteral("\n\nMore notes.\n") + heron;
    // An empty range at the end of the text places the caret there, so the typed sentence is
    // appended and the document matches the expected text exactly.
    main().editor()->editor()->setSelectedRange(TextRange{main().editor()->text().size(), 0});
    main().editor()->editor()->textView()->setFocus();
    QTest::keyClicks(main().editor()->editor()->textView(), heron);
    ASSERT_EQ(main().editor()->text(), twice);

    RichDiffCard *card = sidebar().cards().first();
    auto *apply = card->findChild<QPushButton *>(QStringLiteral("apply"));
    auto *reject = card->findChild<QPushButton *>(QStringLiteral("reject"));
    apply->click();
    ASSERT_TRUE(waitUntil([&] { return !card->refusal().isEmpty(); }, 5s));
    EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("refusal"))->text(),
              QStringLiteral("The text this edit was made for now occurs 2 times in the document."));
    EXPECT_TRUE(card->findChild<QLabel *>(QStringLiteral("refusal"))->isVisibleTo(card));
    EXPECT_FALSE(apply->isEnabled()) << "Apply would only be refused again";
    EXPECT_TRUE(reject->isEnabled());
    // The refused edit keeps the very same card object, which the rest of the test goes on using
    // through its pointers.
    EXPECT_EQ(sidebar().cards(), QList<RichDiffCard *>{card});

    // Once the sentence stands once again, the pointer on the card finds that Apply would now succeed.
    const QString once = heron + QStringLiteral("\n\nMore notes.\n");
    // One Backspace for each character of the sentence, 46 in all, removes just the typed copy, as
    // the caret still stands behind it.
    for (qsizetype i = 0; i < heron.size(); ++i)
        QTest::keyClick(main().editor()->editor()->textView(), Qt::Key_Backspace);
    ASSERT_EQ(main().editor()->text(), once);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    // The event is sent straight to the card, so the test does not depend on where the real
    // pointer is.
    QCoreApplication::sendEvent(card, &enter);
    EXPECT_TRUE(apply->isEnabled());

    reject->click();
    ASSERT_TRUE(waitUntil([&] { return agent().pendingDiffs().isEmpty(); }, 5s));
    waitUntil([&] { return sidebar().cards().isEmpty(); }, 1s);
    EXPECT_TRUE(sidebar().cards().isEmpty());
    EXPECT_EQ(main().editor()->text(), once);
}

// Clearing has to stop the subagent as well as the conversation. Four replies are queued but only
// two may be fetched: the agent's call that starts the subagent, and the subagent's own first
// request.
TEST_F(AgentSidebarTest, ClearingWhileAWritingSubagentRunsLeavesNoCardAndNoDocument)
{
    Document *notes = storedDocument(QStringLiteral("Field notes"), heron + QStringLiteral("\n"));
    state->reloadDocuments();
    main().navigator()->setSelectedDocument(notes);
    endpoint.enqueue(callingTool(QStringLiteral("spawn_subagent"),
                                 QJsonObject{{"type", "writing_agent"}, {"task", "Rewrite the first sentence"}}));
    // The subagent answers late, after the user has cleared the conversation.
    FakeChatEndpoint::Reply late = callingTool(QStringLiteral("apply_edit"),
                                               QJsonObject{{"document_id", Uuid::text(notes->id())},
                                                           {"original_snippet", heron},
                                                           {"new_snippet", rewritten},
                                                           {"explanation", "Shorter."}});
    // The delay holds the subagent's request open, so the conversation can be cleared before the
    // answer arrives.
    late.delayMs = 300;
    endpoint.enqueue(late);
    // This reply and the next are there to be left over. If the subagent went on after the
    // clearing, it would fetch this one and a document named Draft would appear.
    endpoint.enqueue(callingTool(QStringLiteral("create_document"), QJsonObject{{"title", "Draft"}, {"content", "x"}}));
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Done.")));
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QPlainTextEdit *input = sidebar().composerView()->inputField();
    QTest::keyClicks(input, QStringLiteral("Rewrite it"));
    QTest::keyClick(input, Qt::Key_Return);
    // The second request shows that the subagent has started and now waits for its delayed answer,
    // which is the moment to clear.
    ASSERT_TRUE(waitUntil([&] { return endpoint.requests().size() == 2; }, 10s)) << "the subagent asks its model";

    sidebar().clearButton()->click();
    ASSERT_TRUE(waitUntil([&] { return state->subagentService()->runningAgents().isEmpty(); }, 5s));
    // Lets events that are still queued be handled, so a late card or row would be there when the
    // checks run.
    waitUntil([] { return false; }, 50ms);
    EXPECT_TRUE(agent().pendingDiffs().isEmpty());
    EXPECT_TRUE(sidebar().cards().isEmpty());
    EXPECT_TRUE(sidebar().messageRows().isEmpty());
    EXPECT_FALSE(listed(QStringLiteral("Draft")));
    // Still two requests: nothing was asked of the model after the clearing.
    EXPECT_EQ(endpoint.requests().size(), 2);
}

// Each request carries the user's profile, the third and later ones too, and the composer keeps the keyboard
// between them: the next request is typed straight after the answer.
class AgentSidebarWithoutModel : public AgentSidebarTest
{
protected:
    // Leaves the fixture's own backend in place, which has no language model.
    bool backendHasModel() const override { return false; }
};

// A request without a model ends in a note in the conversation that names the settings to fill in,
// and the internal error code must not appear in it.
TEST_F(AgentSidebarWithoutModel, AskingSaysWhatToSetForALanguageModel)
{
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QPlainTextEdit *input = sidebar().composerView()->inputField();
    ASSERT_EQ(QApplication::focusWidget(), input);
    QTest::keyClicks(input, QStringLiteral("Hello"));
    QTest::keyClick(input, Qt::Key_Return);
    // Two messages are the least that can be there: the user's request and the note that answers
    // it.
    ASSERT_TRUE(waitUntil([&] { return agent().messages().size() >= 2 && !agent().isThinking(); }, 10s));
    const QString note = agent().messages().last().content;
    EXPECT_EQ(note, AgentService::noLanguageModelNote);
    for (const char *named : {"llmUrl", "llmModel", "settings.ini", "--llm-url"})
        EXPECT_TRUE(note.contains(QLatin1String(named))) << named;
    EXPECT_FALSE(note.contains(QLatin1String("LLM_NOT_CONFIGURED")));
}

TEST_F(AgentSidebarTest, FourRequestsInARowEachCarryTheProfileAndTheComposerKeepsTheKeyboard)
{
    // Stored before the first request, since the very first one already has to carry the topic.
    storeTopic(QStringLiteral("tidal energy"));
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QPlainTextEdit *input = sidebar().composerView()->inputField();
    ASSERT_EQ(QApplication::focusWidget(), input);
    for (int request = 1; request <= 4; ++request) {
        SCOPED_TRACE(request);
        endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Answer %1.").arg(request)));
        ASSERT_EQ(QApplication::focusWidget(), input) << "the keys typed next reach the composer";
        // The keys go to whatever has the focus, not to the composer by name, so a focus lost
        // after an answer would send the next question astray.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Question %1").arg(request));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The count must equal the number of the question: after the third there are exactly three
        // requests, so one question causes one request.
        ASSERT_TRUE(waitUntil([&] { return endpoint.requests().size() == request && !agent().isThinking(); }, 10s));
        const QJsonArray messages = endpoint.requests().last().json().value(QLatin1String("messages")).toArray();
        // The profile is looked for in the first message of the request, ahead of the
        // conversation.
        EXPECT_TRUE(messages.at(0)[QLatin1String("content")].toString().contains(
            QStringLiteral("Recent Topics: tidal energy")));
    }
}

// Two users one after the other in one running program: nothing of the first one's conversation, pending edit,
// checkpoint or profile reaches the second one's sidebar, completion or first request.
TEST_F(AgentSidebarTest, ASecondUserSeesAndSendsNothingOfTheFirstOnesAgent)
{
    storeTopic(QStringLiteral("tidal energy"));
    askForARewrite();
    ASSERT_TRUE(waitUntil([&] { return !agent().isThinking() && !agent().pendingDiffs().isEmpty(); }, 10s));
    // Guards the checks at the end: had the topic never been sent for the first user, its absence
    // later would prove nothing.
    ASSERT_TRUE(endpoint.requests().first().body.contains("tidal energy")) << "the first user's profile was read";

    // The order is that of real use: the first user signs out completely, the server learns of the
    // second, and then the same state object takes up the new user.
    runTask(state->signOut());
    const QString second = QStringLiteral("user_second");
    signInToServer(*server, second);
    runTask(state->handleSignIn(SignInUser{second, second + QStringLiteral("@example.com"), std::nullopt}));

    EXPECT_TRUE(agent().messages().isEmpty());
    EXPECT_TRUE(agent().pendingDiffs().isEmpty());
    EXPECT_TRUE(agent().checkpoints().isEmpty());
    EXPECT_TRUE(sidebar().messageRows().isEmpty());
    EXPECT_TRUE(sidebar().cards().isEmpty());
    EXPECT_TRUE(state->inlineDiffManager()->validDiffs().isEmpty());

    // The completion of the second user's typing.
    Document *own = state->createDocument(QStringLiteral("Harbour"), QStringLiteral("# Harbour\n"));
    ASSERT_TRUE(own);
    main().navigator()->setSelectedDocument(own);
    // Marks where the second user's requests begin. If two were sent before, the loop at the end
    // starts at index 2.
    const qsizetype before = endpoint.requests().size();
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("of granite.")));
    FolivoTextView *text = main().editor()->editor()->textView();
    main().editor()->editor()->setSelectedRange(TextRange{main().editor()->text().size(), 0});
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("The harbour walls were built "));
    // Typing alone has to cause this request. It is awaited before the agent is asked, so that the
    // two are not mixed up.
    ASSERT_TRUE(waitUntil([&] { return endpoint.requests().size() > before; }, 5s));
    EXPECT_TRUE(endpoint.requests().last().body.contains("harbour walls"));

    // The second user's first request to the agent.
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Nothing yet.")));
    QPlainTextEdit *input = sidebar().composerView()->inputField();
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("What do I write about?"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return agent().messages().size() >= 2 && !agent().isThinking(); }, 10s));
    const QJsonArray messages = endpoint.requests().last().json().value(QLatin1String("messages")).toArray();
    // Just the opening message and the new question: a longer list would mean that turns of the
    // first user's conversation were sent along.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(1)[QLatin1String("content")].toString(), QStringLiteral("What do I write about?"));
    // Goes through the completion request as well as the agent's, as either could carry the first
    // user's topic or question.
    for (qsizetype sent = before; sent < endpoint.requests().size(); ++sent) {
        EXPECT_FALSE(endpoint.requests().at(sent).body.contains("tidal energy")) << sent;
        EXPECT_FALSE(endpoint.requests().at(sent).body.contains("Make the first sentence shorter")) << sent;
    }
}

// Both ways of opening are tried, the shortcut and the button. The two are toggles, so each pass
// has to start with the sidebar hidden.
TEST_F(AgentSidebarTest, OpeningTheSidebarPutsTheKeyboardInItsComposer)
{
    QPlainTextEdit *input = sidebar().composerView()->inputField();
    const QList<std::function<void()>> openings = {
        [&] { QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier); },
        [&] { main().agentButton()->click(); },
    };
    for (const auto &open : openings) {
        // Moves the focus elsewhere first; otherwise the composer could still hold it from the
        // pass before and the check would pass without proof.
        main().navigator()->setFocus();
        ASSERT_NE(QApplication::focusWidget(), input);
        open();
        EXPECT_TRUE(sidebar().isVisible());
        EXPECT_EQ(QApplication::focusWidget(), input);
        main().agentButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !sidebar().isVisible(); }, 2s));
    }
}
} // namespace

// Shift+Return adds a line where Return alone would send the text. The scroll bar must stay hidden
// up to the maximum number of lines and appear with the next one.
TEST_F(AgentSidebarTest, TheComposerGrowsWithItsLinesAndScrollsOnlyPastItsLast)
{
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QPlainTextEdit *input = sidebar().composerView()->inputField();
    ASSERT_EQ(QApplication::focusWidget(), input);
    const auto scrolls = [&] {
        // The field's height and scroll bar are settled by pending layout events, so these are
        // handled before looking.
        QCoreApplication::processEvents();
        return input->verticalScrollBar()->isVisible();
    };
    EXPECT_FALSE(scrolls()) << "empty";
    // An empty field already counts as one line, so the loop starts at 2. With a maximum of 5 it
    // would add four lines, and the one added after it would be the sixth.
    for (int line = 2; line <= ComposerView::maximumLines; ++line) {
        QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(input, QStringLiteral("line"));
        ASSERT_FALSE(scrolls()) << line << " lines";
    }
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(scrolls()) << "one line more than it grows to";
}
