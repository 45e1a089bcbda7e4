/*
 * Tests ghost text completions from keystroke to backend request and back into the text. SetUp
 * builds its own AppState and view with 5 ms waits and points the language model service at a
 * scripted backend, whose recorded calls show what text was sent. Typing or an external change
 * starts a request, the answer becomes the completion service's current suggestion, and Tab, a
 * dismissal or loading another document clears it.
 */
#include "app/window/DocumentEditorView.h"

#include "app/backend/support/FakeBackend.h"
#include "app/state/support/AppStateFixture.h"

#include "app/editor/MarkdownTextEditor.h"
#include "app/llm/CompletionService.h"
#include "app/llm/GroqService.h"
#include "platform/NotificationCenter.h"

#include <QFile>
#include <QTest>

using namespace std::chrono_literals;

/// The editor screen whose completions come from a scripted backend, with short
/// waits.
class DocumentEditorCompletionTest : public AppStateFixture {
protected:
  void SetUp() override {
    AppStateFixture::SetUp();
    AppStateOptions options{defaults.get(), uploadDebounce};
    options.completionDebounce = 5ms;
    // The base fixture's state is destroyed before its replacement is built; assignment alone
    // would construct the new one while the old one still lived. The user is adopted afterwards
    // because that has to happen on the new state.
    state.reset();
    state = std::make_unique<AppState>(context(), *convex, options);
    adoptUser();
    // The service gets a plain pointer. The llmBackend member keeps the gateway alive until after
    // TearDown.
    state->groq().setConvexService(llmBackend.get());
    DocumentEditorOptions viewOptions;
    viewOptions.defaults = defaults.get();
    viewOptions.completionDelay = 5ms;
    view = std::make_unique<DocumentEditorView>(*state, nullptr, viewOptions);
    view->resize(700, 500);
    view->show();
    document =
        storedDocument(QStringLiteral("Notes"), QStringLiteral("# Notes\n"));
    view->setDocument(document);
    QCoreApplication::processEvents();
  }

  void TearDown() override {
    view.reset();
    AppStateFixture::TearDown();
  }

  void typeAtEnd(const QString &text) {
    view->editor()->setSelectedRange(TextRange{view->text().size(), 0});
    // Lets the new caret position take effect before the first key arrives.
    QCoreApplication::processEvents();
    QTest::keyClicks(view->editor()->textView(), text);
  }

  CompletionService &completion() { return *state->completion(); }

  // Declaration order matters here: the connector is initialised from scripted, and the gateway
  // from the connector.
  std::shared_ptr<FakeBackend> scripted = std::make_shared<FakeBackend>();
  FakeConnector scriptedConnector{scripted};
  std::shared_ptr<ConvexService> llmBackend = makeTestGateway(QStringLiteral("local:test"), scriptedConnector);
  std::unique_ptr<DocumentEditorView> view;
  Document *document = nullptr;
};

TEST_F(DocumentEditorCompletionTest,
       aPauseAfterTypingShowsTheCompletionAndTabInsertsIt) {
  scripted->answer(QStringLiteral("llm:completion"),
                   QStringLiteral("jumps over the dog."));
  typeAtEnd(QStringLiteral("The quick brown fox "));
  ASSERT_TRUE(waitUntil(
      [&] { return completion().currentSuggestion().has_value(); }, 2s));
  EXPECT_EQ(completion().currentSuggestion(),
            QStringLiteral("jumps over the dog."));
  const QList<BackendCall> calls = scripted->callsOf(QStringLiteral("action"));
  ASSERT_FALSE(calls.isEmpty());
  // The last call is examined, not the first, because a slow run may pause long enough between
  // keys to send a shorter text earlier.
  EXPECT_EQ(calls.last().args->value("textBefore"),
            QStringLiteral("# Notes\nThe quick brown fox "));

  // Gives the suggestion a chance to reach the text view, since Tab has to find it there to insert
  // it.
  QCoreApplication::processEvents();
  QTest::keyClick(view->editor()->textView(), Qt::Key_Tab);
  QCoreApplication::processEvents();

  EXPECT_EQ(view->text(),
            QStringLiteral("# Notes\nThe quick brown fox jumps over the dog."));
  EXPECT_EQ(completion().currentSuggestion(), std::nullopt);
}

TEST_F(DocumentEditorCompletionTest,
       loadingADocumentAndTheDismissNotificationWithdrawTheCompletion) {
  scripted->answer(QStringLiteral("llm:completion"),
                   QStringLiteral("jumps over."));
  typeAtEnd(QStringLiteral("The quick brown fox "));
  ASSERT_TRUE(waitUntil(
      [&] { return completion().currentSuggestion().has_value(); }, 2s));
  // Posted without an object. The suggestion is checked straight after with no events run, so the
  // withdrawal has to happen during the post.
  NotificationCenter::defaultCenter().post(
      MarkdownTextEditor::dismissGhostTextNotification, nullptr, {});
  EXPECT_EQ(completion().currentSuggestion(), std::nullopt);

  const int sent = int(scripted->callsOf(QStringLiteral("action")).size());
  view->setDocument(storedDocument(
      QStringLiteral("Other"),
      QStringLiteral("# Other\nA loaded text of some length. ")));
  // The condition is never true, so this waits the full 30 ms, well beyond the two 5 ms delays. A
  // request caused by loading would have been sent by then.
  waitUntil([] { return false; }, 30ms);
  EXPECT_EQ(scripted->callsOf(QStringLiteral("action")).size(),
            sent); // a loaded text asks for nothing
  EXPECT_EQ(completion().currentSuggestion(), std::nullopt);
}

TEST_F(DocumentEditorCompletionTest,
       aDocumentChangedElsewhereAsItOpensIsCompletedFromTheEndOfItsText) {
  scripted->answer(QStringLiteral("llm:completion"), QStringLiteral("dog."));
  Document *fresh =
      storedDocument(QStringLiteral("Fresh"), QStringLiteral("# Fresh\n"));
  const QString changed =
      QStringLiteral("# Fresh\nThe quick brown fox jumps over the lazy ");

  // Shown, and its text replaced from elsewhere, before the editor has
  // reported any caret.
  view->setDocument(fresh);
  QFile file(fresh->fileURL().toLocalFile());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(changed.toUtf8());
  // Closing flushes the buffered bytes. The notification must come after it, or a reader could
  // find the truncated file.
  file.close();
  NotificationCenter::defaultCenter().post(
      DocumentEditorView::documentDidUpdateExternallyNotification, fresh, {});

  ASSERT_TRUE(waitUntil(
      [&] { return !scripted->callsOf(QStringLiteral("action")).isEmpty(); },
      2s));
  const BackendCall call = scripted->callsOf(QStringLiteral("action")).last();
  // The full text before the caret and no text after it prove that the end was taken as the
  // position. A caret assumed at 0 would have put everything after it.
  EXPECT_EQ(call.args->value("textBefore"), changed);
  EXPECT_FALSE(call.args->contains("textAfter"));
}
