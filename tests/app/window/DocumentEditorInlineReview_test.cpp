/*
 * Covers the two ways text is changed from within the editor: the Ctrl+K prompt, which sends a
 * selection or the whole text to a scripted language model, and the review of suggested diffs
 * through marks, a card and a toolbar. The tests type, click and hold back replies, then check the
 * text, the undo stack and the visible controls. Diffs are loaded straight into the manager
 * without the agent. Since the manager, the review controller and the text view update one another
 * through the event loop, settle() or waitUntil() separates actions from checks.
 */
#include "app/window/DocumentEditorView.h"

#include "app/backend/support/FakeBackend.h"
#include "app/state/support/AppStateFixture.h"

#include "Components/KorvexTextField.h"
#include "app/editor/EditRangeCheck.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/editor/WordCountOverlayView.h"
#include "app/llm/GroqService.h"
#include "app/suggestions/InlineDiffControlsView.h"
#include "app/suggestions/InlineDiffManager.h"
#include "app/suggestions/InlineDiffToolbar.h"
#include "app/suggestions/InlineEditView.h"
#include "app/window/InlineReviewController.h"
#include "support/ButtonNamed.h"
#include "support/EditorScreen.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QUndoStack>

using namespace std::chrono_literals;

namespace {
/// The editor screen of a stored document, its language model a scripted backend, with the inline review
/// wired as in the application.
class DocumentEditorInlineReviewTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        adoptUser();
        // Prompts are answered by the scripted backend through this gateway, which the fixture
        // owns for longer than the view lives.
        state->groq().setConvexService(llmBackend.get());
        DocumentEditorOptions viewOptions;
        viewOptions.defaults = defaults.get();
        // Short enough for a test to see an error both appear and go away again.
        viewOptions.inlineEditErrorDuration = 50ms;
        view = shownEditorScreen(*state, viewOptions);
        document = storedDocument(QStringLiteral("Notes"), body);
        view->setDocument(document);
        settle();
    }

    void TearDown() override
    {
        view.reset();
        AppStateFixture::TearDown();
    }

    void settle()
    {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    InlineReviewController &review() { return *view->inlineReview(); }
    InlineDiffManager &manager() { return *state->inlineDiffManager(); }
    FolivoTextView *textView() { return view->editor()->textView(); }

    void select(qint64 location, qint64 length)
    {
        view->editor()->setSelectedRange(TextRange{location, length});
        settle();
    }

    /// Ctrl+K in the text, the instruction typed into the prompt and Return.
    void askInlineEdit(const QString &instruction)
    {
        textView()->setFocus();
        QTest::keyClick(textView(), Qt::Key_K, Qt::ControlModifier);
        settle();
        // A fatal assertion ends only this helper, not the calling test. It protects the next
        // line, which looks inside the popover.
        ASSERT_NE(review().inlinePromptPopover(), nullptr);
        QLineEdit *field = review().inlinePromptPopover()->findChild<KorvexTextField *>()->input();
        QTest::keyClicks(field, instruction);
        // Returns without settling, so callers can catch the prompt while it is still working;
        // they wait for the reply themselves.
        QTest::keyClick(field, Qt::Key_Return);
    }

    // The backend records other actions too, such as completion requests set off by typing, so the
    // calls are filtered by name before they are counted.
    QList<BackendCall> inlineEditCalls() const
    {
        QList<BackendCall> found;
        for (const BackendCall &call : scripted->callsOf(QStringLiteral("action"))) {
            if (call.name == QStringLiteral("llm:inlineEdit"))
                found.append(call);
        }
        return found;
    }

    // Builds a diff of the shown document with a fresh id but hands it to nobody; the tests pass
    // it to the manager's loadDiffs().
    DocumentDiff diff(const QString &original, const QString &modified)
    {
        return DocumentDiff(QUuid::createUuid(), document->id(), document->title(), original, modified,
                            QStringLiteral("Clearer."));
    }

    /// Clicks the first character of the range in the text.
    void clickAt(qint64 location)
    {
        // A separate cursor, so working out the position does not move the editor's own caret. One
        // past the location lies inside the range and not on its edge: for "teh mat" at 23 the
        // click goes to 24. The rectangle is in viewport coordinates, which is why the viewport is
        // clicked.
        QTextCursor cursor(textView()->document());
        cursor.setPosition(int(location + 1));
        QTest::mouseClick(textView()->viewport(), Qt::LeftButton, {}, textView()->cursorRect(cursor).center());
        settle();
    }

    const QString body = QStringLiteral("# Notes\nThe cat sat on teh mat.\nA second line.");
    std::shared_ptr<FakeBackend> scripted = std::make_shared<FakeBackend>();
    FakeConnector scriptedConnector{scripted};
    std::shared_ptr<ConvexService> llmBackend = makeTestGateway(QStringLiteral("local:test"), scriptedConnector);
    std::unique_ptr<DocumentEditorView> view;
    Document *document = nullptr;
};

TEST_F(DocumentEditorInlineReviewTest, ctrlKWithoutSelectionSendsTheWholeTextAndReplacesItAsOneStep)
{
    scripted->answer(QStringLiteral("llm:inlineEdit"), QStringLiteral("# Notes\nRewritten."));
    // A caret without a selection, here at the end of the text, is what makes the prompt apply to
    // the whole text.
    select(body.size(), 0);
    askInlineEdit(QStringLiteral("Shorter"));
    // A quick reply may already have closed the prompt. The check then fails on an empty title
    // instead of reading through a null pointer.
    EXPECT_EQ(review().inlinePromptPopover() ? review().inlinePromptPopover()->findChild<InlineEditView *>()->title()
                                             : QString(),
              QStringLiteral("Generate text"));
    ASSERT_TRUE(waitUntil([&] { return view->text() == QStringLiteral("# Notes\nRewritten."); }, 2s));
    ASSERT_EQ(inlineEditCalls().size(), 1);
    EXPECT_EQ(inlineEditCalls().first().args->value(QStringLiteral("text")).toString(), body);
    EXPECT_EQ(textView()->undoStack()->undoText(), InlineReviewController::inlineEditUndoName);
    EXPECT_TRUE(waitUntil([&] { return review().inlinePromptPopover() == nullptr; }, 2s));

    // A single undo has to bring back the whole former text, which shows that the replacement is
    // one step.
    textView()->undoStack()->undo();
    settle();
    EXPECT_EQ(view->text(), body);
}

TEST_F(DocumentEditorInlineReviewTest, ctrlKWithASelectionSendsOnlyItAndReplacesThatRange)
{
    scripted->answer(QStringLiteral("llm:inlineEdit"), QStringLiteral("The dog"));
    select(8, 7); // "The cat"
    askInlineEdit(QStringLiteral("Change the animal"));
    ASSERT_TRUE(waitUntil([&] { return view->text().contains(QStringLiteral("The dog")); }, 2s));
    // Only the seven selected characters are sent, not the text around them.
    EXPECT_EQ(inlineEditCalls().first().args->value(QStringLiteral("text")).toString(), QStringLiteral("The cat"));
    EXPECT_EQ(view->text(), QStringLiteral("# Notes\nThe dog sat on teh mat.\nA second line."));
    EXPECT_EQ(textView()->undoStack()->undoText(), InlineReviewController::inlineEditUndoName);
}

TEST_F(DocumentEditorInlineReviewTest, withoutALanguageModelTheErrorShowsForAWhileAndTheTextStays)
{
    // Takes the backend away again after SetUp has set it, so the request fails with a message
    // instead of being sent.
    state->groq().setConvexService(nullptr);
    select(8, 7);
    askInlineEdit(QStringLiteral("Anything"));
    ASSERT_TRUE(waitUntil([&] { return !review().inlineEditError().isEmpty(); }, 2s));
    EXPECT_EQ(review().inlineEditError(), QStringLiteral("Groq service not configured. Please try again."));
    EXPECT_EQ(view->text(), body);
    // The message must clear by itself after the 50 ms set in SetUp; nothing in the test dismisses
    // it.
    EXPECT_TRUE(waitUntil([&] { return review().inlineEditError().isEmpty(); }, 2s));
}

TEST_F(DocumentEditorInlineReviewTest, aLateInlineEditReplyForAnotherDocumentChangesNothing)
{
    // Keeps the request from going out until releaseLogins(), which leaves time to switch
    // documents while the prompt is still processing.
    scripted->holdLogins = true;
    scripted->answer(QStringLiteral("llm:inlineEdit"), QStringLiteral("Replaced everything"));
    select(8, 7);
    askInlineEdit(QStringLiteral("Rewrite"));
    settle();
    ASSERT_TRUE(review().inlinePromptPopover());
    ASSERT_TRUE(review().inlinePromptPopover()->findChild<InlineEditView *>()->isProcessing());

    // This text also has "The cat" at offset 8, exactly the range selected in the first document.
    // Comparing the text at that range would therefore not stop the late reply; it has to be tied
    // to its document.
    const QString otherBody = QStringLiteral("# Other\nThe cat is elsewhere.");
    Document *other = storedDocument(QStringLiteral("Other"), otherBody);
    view->setDocument(other);
    settle();
    scripted->releaseLogins();
    ASSERT_TRUE(waitUntil([&] { return inlineEditCalls().size() == 1; }, 2s));
    // The call has been recorded, but its reply may still be on the way. The extra 50 ms gives it
    // time to do harm before the text is checked.
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(view->text(), otherBody);
    // The document that was left must not receive the reply in its file either.
    EXPECT_EQ(AppStateFixture::bodyFile(*document), body);
}

TEST_F(DocumentEditorInlineReviewTest, theWordCountBadgeStaysAboveTheToolbarWhileItIsShown)
{
    const QWidget *badge = view->findChild<WordCountOverlayView *>();
    // Measured before diffs are loaded, as the position to which the badge must return once the
    // toolbar is hidden.
    const int bottomAlone = badge->geometry().bottom();

    manager().loadDiffs({diff(QStringLiteral("teh mat"), QStringLiteral("the mat"))}, document->id(), body);
    settle();
    ASSERT_TRUE(review().toolbar()->isVisible());
    EXPECT_LT(badge->geometry().bottom(), review().toolbar()->geometry().top());
    EXPECT_FALSE(badge->geometry().intersects(review().toolbar()->geometry()));

    // Rejecting everything leaves nothing to review, which hides the toolbar and lets the badge
    // move down again.
    manager().rejectAll();
    settle();
    ASSERT_FALSE(review().toolbar()->isVisible());
    EXPECT_EQ(badge->geometry().bottom(), bottomAlone);
}

TEST_F(DocumentEditorInlineReviewTest, aClickOnAStruckDiffOpensItsCardAndAcceptIsOneAcceptChangeStepOnTheLiveText)
{
    manager().loadDiffs({diff(QStringLiteral("teh mat"), QStringLiteral("the mat"))}, document->id(), body);
    settle();
    ASSERT_EQ(textView()->inlineDiffs().size(), 1);
    ASSERT_TRUE(review().toolbar()->isVisible());
    EXPECT_EQ(review().toolbar()->findChild<QLabel *>(QStringLiteral("count"))->text(),
              QStringLiteral("1 pending change"));

    // Typing before the diff moves it; the marks follow the text.
    select(8, 0);
    QTest::keyClicks(textView(), QStringLiteral("Today "));
    settle();
    const QString typed = QStringLiteral("# Notes\nToday The cat sat on teh mat.\nA second line.");
    ASSERT_EQ(view->text(), typed);
    // The six characters of "Today " move the mark from 23 to 29, while its length stays 7.
    ASSERT_EQ(textView()->inlineDiffs().first().originalRange, (TextRange{typed.indexOf(QStringLiteral("teh")), 7}));

    clickAt(typed.indexOf(QStringLiteral("teh")));
    ASSERT_NE(review().reviewPopover(), nullptr);
    ASSERT_TRUE(review().selectedDiff());
    auto *card = review().reviewPopover()->findChild<InlineDiffControlsView *>();
    ASSERT_NE(card, nullptr);
    // The card opens with its preview collapsed.
    EXPECT_FALSE(card->isPreviewExpanded());
    QTest::mouseClick(buttonNamed(*card, QStringLiteral("Accept change")), Qt::LeftButton);
    settle();

    EXPECT_EQ(view->text(), QStringLiteral("# Notes\nToday The cat sat on the mat.\nA second line."));
    EXPECT_EQ(textView()->undoStack()->undoText(), MarkdownTextEditor::acceptChangeUndoName);
    // Accepting has to clear every trace at once: the selection, the manager's list, the marks in
    // the text and the toolbar.
    EXPECT_FALSE(review().selectedDiff());
    EXPECT_TRUE(manager().inlineDiffs().isEmpty());
    EXPECT_TRUE(textView()->inlineDiffs().isEmpty());
    EXPECT_FALSE(review().toolbar()->isVisible());

    textView()->undoStack()->undo();
    settle();
    // Only the accepted change is undone; the words typed before it stay.
    EXPECT_EQ(view->text(), typed);
}

TEST_F(DocumentEditorInlineReviewTest, rejectAndDismissOnTheCard)
{
    QStringList rejected;
    // Records which diffs the manager reports as rejected, to tell a rejection apart from a mere
    // dismissal.
    manager().onDiffRejected = [&rejected](const DocumentDiff &diff) { rejected.append(diff.originalText); };
    manager().loadDiffs({diff(QStringLiteral("teh mat"), QStringLiteral("the mat"))}, document->id(), body);
    settle();

    clickAt(body.indexOf(QStringLiteral("teh")));
    ASSERT_NE(review().reviewPopover(), nullptr);
    QTest::mouseClick(buttonNamed(*review().reviewPopover(), QStringLiteral("Dismiss diff")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(review().selectedDiff());
    // Dismissing closes the card but decides nothing: the diff stays valid, and a second click can
    // open it again.
    EXPECT_EQ(manager().validDiffs().size(), 1);

    clickAt(body.indexOf(QStringLiteral("teh")));
    ASSERT_NE(review().reviewPopover(), nullptr);
    EXPECT_FALSE(review().reviewPopover()->findChild<InlineDiffControlsView *>()->isPreviewExpanded());
    QTest::mouseClick(buttonNamed(*review().reviewPopover(), QStringLiteral("Reject change")), Qt::LeftButton);
    settle();
    // Exactly one entry shows that the earlier dismissal was not reported as a rejection.
    EXPECT_EQ(rejected, QStringList{QStringLiteral("teh mat")});
    EXPECT_EQ(view->text(), body);
    EXPECT_TRUE(textView()->inlineDiffs().isEmpty());
}

TEST_F(DocumentEditorInlineReviewTest, theToolbarCountsValidDiffsOfTheShownDocumentAndAcceptAllKeepsTheTyping)
{
    QStringList applied;
    // Collects the text handed over with each applied diff. The last entry is then the text with
    // all of them applied.
    manager().onDiffApplied = [&applied](const DocumentDiff &, const QString &text) { applied.append(text); };
    // The word "missing" does not occur in the text, so this diff has no place and counts as
    // invalid.
    manager().loadDiffs({diff(QStringLiteral("missing"), QStringLiteral("x"))}, document->id(), body);
    settle();
    // Only invalid diffs: marked, but no toolbar.
    EXPECT_EQ(textView()->inlineDiffs().size(), 1);
    EXPECT_FALSE(review().toolbar()->isVisible());

    // Diffs of another document are neither marked nor counted.
    manager().loadDiffs({diff(QStringLiteral("teh"), QStringLiteral("the"))}, QUuid::createUuid(), body);
    settle();
    // Loading replaces the earlier set, so the invalid mark from the first load is gone as well.
    EXPECT_TRUE(textView()->inlineDiffs().isEmpty());
    EXPECT_FALSE(review().toolbar()->isVisible());

    manager().loadDiffs(
        {diff(QStringLiteral("teh"), QStringLiteral("the")), diff(QStringLiteral("second"), QStringLiteral("2nd"))},
        document->id(), body);
    settle();
    EXPECT_EQ(review().toolbar()->findChild<QLabel *>(QStringLiteral("count"))->text(),
              QStringLiteral("2 pending changes"));
    // Typing at the end makes the live text differ from the body the diffs were loaded with.
    // Accept all must work on the live text, or " More." would be lost.
    select(view->text().size(), 0);
    QTest::keyClicks(textView(), QStringLiteral(" More."));
    settle();
    QTest::mouseClick(buttonNamed(*review().toolbar(), QStringLiteral("Accept all changes")), Qt::LeftButton);
    settle();
    ASSERT_EQ(applied.size(), 2);
    EXPECT_EQ(applied.last(), QStringLiteral("# Notes\nThe cat sat on the mat.\nA 2nd line. More."));
    EXPECT_FALSE(review().toolbar()->isVisible());
}

TEST_F(DocumentEditorInlineReviewTest, aWholeTextEditWhoseTextWasTypedOverMeanwhileIsDroppedAndTheUserTold)
{
    // Holds the request back so that the text can change between asking and the reply.
    scripted->holdLogins = true;
    scripted->answer(QStringLiteral("llm:inlineEdit"), QStringLiteral("# Notes\nRewritten."));
    select(body.size(), 0);
    askInlineEdit(QStringLiteral("Shorter"));
    settle();
    select(8, 0);
    // The prompt's field took the keys until now, so focus has to return to the text before
    // typing.
    textView()->setFocus();
    QTest::keyClicks(textView(), QStringLiteral("Typed meanwhile. "));
    settle();
    QString typed = body;
    // Builds the expected text with the same insertion at the same offset, so the check below
    // covers the typed words and their place.
    typed.insert(8, QStringLiteral("Typed meanwhile. "));
    ASSERT_EQ(view->text(), typed);

    scripted->releaseLogins();
    ASSERT_TRUE(waitUntil([&] { return !review().inlineEditError().isEmpty(); }, 2s));
    // A whole text edit would overwrite what was typed since it was asked for. The reply is
    // therefore dropped, and the reason is shown to the user in its place.
    EXPECT_EQ(review().inlineEditError(), EditRangeCheck::goneReason);
    EXPECT_EQ(view->text(), typed);
}
} // namespace
