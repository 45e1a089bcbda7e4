/*
 * Checks that edits proposed by the writing agent reach the live text of the shown document as
 * named undo steps that leave the user's typing alone. Two documents are stored and one is shown.
 * A test proposes an edit through the agent, may type around it, accepts it through the agent, the
 * diff manager, the editor or the toolbar, and then reads the text, the pending list, the agent's
 * messages and the undo stack. The parts share one AppState and pass changes on partly through the
 * event loop, so settle() usually has to run between an action and the check of its result.
 */
#include "app/window/DocumentEditorView.h"

#include "app/state/support/AppStateFixture.h"

#include "app/agent/AgentService.h"
#include "app/state/DocumentBody.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/suggestions/InlineDiffControlsView.h"
#include "app/suggestions/InlineDiffManager.h"
#include "app/suggestions/InlineDiffToolbar.h"
#include "app/window/InlineReviewController.h"
#include "support/ButtonNamed.h"
#include "support/EditorScreen.h"

#include <QAbstractButton>
#include <QTest>
#include <QUndoStack>

namespace {
/// The editor screen showing a stored document while the writing agent holds edits of it, as the application
/// wires them.
class DocumentEditorAgentTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        adoptUser();
        document = storedDocument(QStringLiteral("Notes"), body);
        other = storedDocument(QStringLiteral("Other"), QStringLiteral("Elsewhere teh text."));
        // Both documents are stored before this reload and the view is built after it, so the
        // screen starts from a state that has read them.
        state->reloadDocuments();
        DocumentEditorOptions options;
        options.defaults = defaults.get();
        view = shownEditorScreen(*state, options);
        view->setDocument(document);
        settle();
    }

    void TearDown() override
    {
        // The view was built on *state, so it has to go before the base fixture tears down.
        view.reset();
        AppStateFixture::TearDown();
    }

    void settle()
    {
        // Three passes rather than one, so that work queued while one pass runs still gets its
        // turn in the next.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    AgentService &agent() { return *state->agent(); }
    InlineDiffManager &manager() { return *state->inlineDiffManager(); }
    InlineReviewController &review() { return *view->inlineReview(); }
    FolivoTextView *textView() { return view->editor()->textView(); }

    // Gives the edit a fresh id and returns it, so that a caller can accept it by id later. Pass
    // whole as true for a rewrite of the full text, where original need not name a passage to
    // find.
    DocumentDiff propose(const Document *target, const QString &original, const QString &modified, bool whole = false)
    {
        const DocumentDiff diff(QUuid::createUuid(), target->id(), target->title(), original, modified,
                                QStringLiteral("Fix"), whole);
        agent().proposeDiff(diff);
        settle();
        return diff;
    }

    void typeAt(qint64 location, const QString &text)
    {
        // The caret is placed and settled before the keys are sent, so the text lands at location.
        // Nothing settles after the typing; callers do that themselves, or leave it out to test
        // what happens in between.
        view->editor()->setSelectedRange(TextRange{location, 0});
        settle();
        textView()->setFocus();
        QTest::keyClicks(textView(), text);
    }

    QString stored(const Document *target) const
    {
        // A failed read becomes a visible marker, so a comparison fails with a telling message
        // instead of looking like an empty document.
        return readDocumentBody(*target).value_or(QStringLiteral("<unreadable>"));
    }

    QStringList notes() const
    {
        QStringList found;
        for (const AgentMessage &message : state->agent()->messages())
            found.append(message.content);
        return found;
    }

    // Offsets used below: the heading and its line break take 0 to 7, so 8 is the start of "The
    // cat"; "teh" begins at 23, "second" at 34, and the whole text is 46 characters long.
    const QString body = QStringLiteral("# Notes\nThe cat sat on teh mat.\nA second line.");
    std::unique_ptr<DocumentEditorView> view;
    Document *document = nullptr;
    Document *other = nullptr;
};

TEST_F(DocumentEditorAgentTest, theAgentReadsTheLiveTextOfTheShownDocumentOnly)
{
    EXPECT_EQ(agent().activeDocumentId(), document->id());
    typeAt(body.size(), QStringLiteral(" Unsaved"));
    settle();
    // The callback itself must be set before the next lines may call it. With no document shown it
    // is expected to be unset, not merely to return nothing.
    ASSERT_TRUE(agent().onGetDocumentContent);
    EXPECT_EQ(agent().onGetDocumentContent(document->id()), body + QStringLiteral(" Unsaved"));
    EXPECT_EQ(agent().onGetDocumentContent(other->id()), std::nullopt);

    view->setDocument(nullptr);
    EXPECT_FALSE(agent().onGetDocumentContent);
    EXPECT_EQ(agent().activeDocumentId(), std::nullopt);
}

TEST_F(DocumentEditorAgentTest, anEditAcceptedOnItsCardIsOneUndoStepOnTheLiveTextAndKeepsTheTyping)
{
    propose(document, QStringLiteral("teh mat"), QStringLiteral("the mat"));
    ASSERT_EQ(textView()->inlineDiffs().size(), 1);
    // Typed after the edit was placed and before its passage, this moves "teh mat" from 23 to 29.
    // Accepting must follow the moved passage instead of the offset at which it was proposed.
    typeAt(8, QStringLiteral("Today "));
    settle();

    agent().acceptDiff(agent().pendingDiffs().first());
    settle();
    // A keystroke after the accept shows that the editor goes on from the changed text, and puts a
    // separate step on top of the accept in the undo stack.
    typeAt(0, QStringLiteral(">"));
    settle();

    EXPECT_EQ(view->text(), QStringLiteral("># Notes\nToday The cat sat on the mat.\nA second line."));
    EXPECT_TRUE(agent().pendingDiffs().isEmpty());
    EXPECT_TRUE(textView()->inlineDiffs().isEmpty());
    EXPECT_EQ(notes().last(), QStringLiteral("Applied edit to 'Notes': Fix"));
    // The first undo takes back the ">" and uncovers the accept step. The second takes back the
    // replacement alone, leaving "Today " in the text and its typing step on top.
    textView()->undoStack()->undo();
    settle();
    EXPECT_EQ(textView()->undoStack()->undoText(), AgentService::acceptChangeUndoName);
    textView()->undoStack()->undo();
    settle();
    EXPECT_EQ(view->text(), QStringLiteral("# Notes\nToday The cat sat on teh mat.\nA second line."));
    EXPECT_EQ(textView()->undoStack()->undoText(), QStringLiteral("Typing"));
}

TEST_F(DocumentEditorAgentTest, anEditAcceptedInPlaceLeavesThePendingList)
{
    propose(document, QStringLiteral("teh mat"), QStringLiteral("the mat"));
    const InlineDiff placed = manager().inlineDiffs().first();
    // Accepts from the editor's side, without calling the agent. The agent must still drop the
    // edit from its list and write its message.
    view->editor()->setPendingDiffToApply(placed);
    settle();

    EXPECT_EQ(view->text(), QStringLiteral("# Notes\nThe cat sat on the mat.\nA second line."));
    EXPECT_TRUE(agent().pendingDiffs().isEmpty());
    EXPECT_EQ(notes().last(), QStringLiteral("Applied edit to 'Notes': Fix"));
}

TEST_F(DocumentEditorAgentTest, acceptAllIsOneStepThroughTheManagersHandlersAndNoKeystrokeIsLost)
{
    propose(document, QStringLiteral("teh"), QStringLiteral("the"));
    propose(document, QStringLiteral("second"), QStringLiteral("2nd"));
    // An edit of a document that is not shown. Accept all must leave it pending and its stored
    // text unchanged, which is why one pending edit remains below.
    propose(other, QStringLiteral("teh"), QStringLiteral("the"));
    typeAt(view->text().size(), QStringLiteral(" More."));
    settle();
    ASSERT_TRUE(review().toolbar()->isVisible());

    QTest::mouseClick(buttonNamed(*review().toolbar(), QStringLiteral("Accept all changes")), Qt::LeftButton);
    settle();
    typeAt(0, QStringLiteral(">"));
    settle();

    EXPECT_EQ(view->text(), QStringLiteral("># Notes\nThe cat sat on the mat.\nA 2nd line. More."));
    EXPECT_EQ(agent().pendingDiffs().size(), 1);
    EXPECT_EQ(agent().pendingDiffs().first().documentId, other->id());
    // One message for each of the two applied edits, although together they form a single undo
    // step.
    EXPECT_EQ(notes().size(), 2);
    EXPECT_EQ(stored(other), QStringLiteral("Elsewhere teh text."));
    textView()->undoStack()->undo();
    settle();
    EXPECT_EQ(textView()->undoStack()->undoText(), AgentService::acceptAllUndoName);
    textView()->undoStack()->undo();
    settle();
    EXPECT_EQ(view->text(), body + QStringLiteral(" More."));
}

TEST_F(DocumentEditorAgentTest, keystrokesBetweenAcceptAllAndTheEditorsPassAreKept)
{
    propose(document, QStringLiteral("teh"), QStringLiteral("the"));
    propose(document, QStringLiteral("second"), QStringLiteral("2nd"));
    view->editor()->setSelectedRange(TextRange{body.size(), 0});
    settle();
    textView()->setFocus();

    // No settle() follows on purpose: the keys arrive before the event loop has run again.
    // Replacing "second" with "2nd" shortens the text by three, so the caret has to move from 46
    // to 43 for "!!" to land at the end.
    manager().acceptAll();
    QTest::keyClicks(textView(), QStringLiteral("!!"));
    settle();

    EXPECT_EQ(view->text(), QStringLiteral("# Notes\nThe cat sat on the mat.\nA 2nd line.!!"));
    EXPECT_TRUE(agent().pendingDiffs().isEmpty());
}

TEST_F(DocumentEditorAgentTest, anEditAcceptedThroughTheManagerIsAnAcceptChangeStep)
{
    const DocumentDiff diff = propose(document, QStringLiteral("teh mat"), QStringLiteral("the mat"));
    typeAt(8, QStringLiteral("Today "));
    settle();

    // Accepts by id through the manager. The undo name and the agent's message must be the same as
    // for an accept on the agent's own card.
    manager().acceptDiff(diff.id);
    settle();

    EXPECT_EQ(view->text(), QStringLiteral("# Notes\nToday The cat sat on the mat.\nA second line."));
    EXPECT_EQ(textView()->undoStack()->undoText(), AgentService::acceptChangeUndoName);
    EXPECT_TRUE(agent().pendingDiffs().isEmpty());
    EXPECT_EQ(notes().last(), QStringLiteral("Applied edit to 'Notes': Fix"));
}

TEST_F(DocumentEditorAgentTest, anEmptyShownDocumentIsFilledByARewrite)
{
    Document *empty = storedDocument(QStringLiteral("Empty"), QString());
    state->reloadDocuments();
    view->setDocument(empty);
    settle();
    // The original is empty, so there is no passage to look for. The whole flag makes this a
    // rewrite, and the manager must count it as valid even in an empty text.
    propose(empty, QString(), QStringLiteral("# Plan\nStep one."), true);
    ASSERT_EQ(manager().validDiffs().size(), 1);

    agent().acceptDiff(agent().pendingDiffs().first());
    settle();

    EXPECT_EQ(view->text(), QStringLiteral("# Plan\nStep one."));
    EXPECT_TRUE(agent().pendingDiffs().isEmpty());
}

TEST_F(DocumentEditorAgentTest, anEditOfAnotherDocumentIsSavedWithoutTouchingTheShownOne)
{
    propose(other, QStringLiteral("teh"), QStringLiteral("the"));
    agent().acceptDiff(agent().pendingDiffs().first());
    settle();
    // With no editor holding this document, the accepted edit is read back from storage, while the
    // shown text stays as it was.
    EXPECT_EQ(stored(other), QStringLiteral("Elsewhere the text."));
    EXPECT_EQ(view->text(), body);
}

TEST_F(DocumentEditorAgentTest, restoringACheckpointIsOneRestoreCheckpointStep)
{
    agent().createCheckpoint(document->id(), QStringLiteral("# Notes\nOld."), QStringLiteral("Notes"),
                             QStringLiteral("Rewrite"));
    // This pending edit refers to text that the restore replaces, so it must vanish from both the
    // agent's list and the manager's marks.
    propose(document, QStringLiteral("teh"), QStringLiteral("the"));
    agent().restoreCheckpoint(agent().checkpoints().first());
    settle();

    EXPECT_EQ(view->text(), QStringLiteral("# Notes\nOld."));
    EXPECT_TRUE(agent().pendingDiffs().isEmpty());
    EXPECT_TRUE(manager().inlineDiffs().isEmpty());
    EXPECT_EQ(textView()->undoStack()->undoText(), AgentService::restoreCheckpointUndoName);
    textView()->undoStack()->undo();
    settle();
    EXPECT_EQ(view->text(), body);
}
} // namespace
