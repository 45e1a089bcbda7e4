/*
 * Drives writing suggestions through the editor screen, from an analysis request or typed text to
 * the model's reply, the service's list, the text view's list and the strip's count, progress bar
 * and error mark. The fixture builds the backend, then the application state, then the screen, and
 * takes the screen down first. Replies are queued before the request that uses them. Tests read
 * the service beside the widgets, so a change that stops halfway shows up. A derived fixture
 * leaves the model out to reach the error path.
 */
#include "app/window/DocumentEditorView.h"
#include "app/window/support/EditorScreen.h"

#include "app/state/support/AppStateFixture.h"

#include "app/editor/FolivoTextView.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/state/ModelSettings.h"
#include "app/state/ZoomSettings.h"
#include "app/suggestions/services/SuggestionService.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/NotificationCenter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Two paragraphs with a blank line between them, which one test splits and types separately. The
// phrases the replies quote, such as "was built" and "The company", have to occur here word for
// word.
const QString claims = QStringLiteral("The Eiffel Tower was built in 1889 and is located in Paris, according to the "
                                      "city archives.\n\nThe company was founded in 1998 and reported that revenue "
                                      "grew 40% to $2,000,000 last year.");

// The model's suggestions travel as text, so the array is written out as JSON and wrapped in an
// ordinary chat reply.
FakeChatEndpoint::Reply answer(const QJsonArray &elements)
{
    return FakeChatEndpoint::text(QString::fromUtf8(QJsonDocument(elements).toJson(QJsonDocument::Compact)));
}

QJsonObject element(const QString &type, const QString &content, const QString &original)
{
    return {{"type", type}, {"content", content}, {"originalText", original}};
}

/// The editor screen over an application state whose backend's language model is a fake endpoint (or none),
/// with its own suggestion settings and a short typing pause.
class DocumentEditorSuggestionsTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        if (hasLanguageModel()) {
            // The fixture's backend has no language model: this one replaces it before anything was sent.
            useBackendWithModel(endpoint.url());
        }
        // Set on the shared settings, a different object from the fixture's own modelSettings, and
        // before the state is built.
        ModelSettings::shared().setSuggestionsEnabled(true);
        // Built here rather than by the base fixture's helper in order to pass the timing: a
        // typing pause of 30 ms instead of one a test would have to sit through.
        state = std::make_unique<AppState>(
            context(), *convex,
            AppStateOptions{.defaults = defaults.get(),
                            .uploadDebounce = uploadDebounce,
                            .suggestionTiming = {.pauseThreshold = 30ms, .memoryFetchTimeout = 2s}});
        adoptUser();
        zoom = std::make_unique<ZoomSettings>(*defaults, 30ms);
        modelSettings = std::make_unique<ModelSettings>(*defaults);
        view = shownEditorScreen(*state, editorScreenOptions(*defaults, *zoom, *modelSettings));
    }

    void TearDown() override
    {
        // The screen uses the state and both settings objects, so it goes first.
        view.reset();
        AppStateFixture::TearDown();
    }

    virtual bool hasLanguageModel() const { return true; }

    SuggestionService &service() { return *state->suggestions(); }
    FolivoTextView &textView() { return *view->editor()->textView(); }
    QLabel *count() { return view->findChild<QLabel *>(QStringLiteral("suggestionCount")); }
    QLabel *errorMark() { return view->findChild<QLabel *>(QStringLiteral("suggestionError")); }
    QProgressBar *progress() { return view->findChild<QProgressBar *>(QStringLiteral("suggestionProgress")); }

    // Events are processed once so that the editor has taken the text before a test types or asks
    // for an analysis.
    Document *show(const QString &body)
    {
        Document *document = storedDocument(QStringLiteral("Notes"), body);
        view->setDocument(document);
        QCoreApplication::processEvents();
        return document;
    }

    // The notification names no view or document; the screen has to apply it to the document it
    // shows.
    static void analyzeWriting() { NotificationCenter::defaultCenter().post(FolivoTextView::analysisNotification); }

    FakeChatEndpoint endpoint;
    std::unique_ptr<ZoomSettings> zoom;
    std::unique_ptr<ModelSettings> modelSettings;
    std::unique_ptr<DocumentEditorView> view;
};

class DocumentEditorWithoutModelTest : public DocumentEditorSuggestionsTest
{
protected:
    // Read by SetUp(), which then keeps the base fixture's backend without a model.
    bool hasLanguageModel() const override { return false; }
};

TEST_F(DocumentEditorSuggestionsTest, AnalyzeWritingShowsProgressThenTheCountAndTheVerdictsReachTheService)
{
    Document *document = show(claims);
    ASSERT_EQ(service().currentDocumentId(), document->id());
    FakeChatEndpoint::Reply reply = answer(
        {element("grammar", "Fix the verb.", "was built"), element("clarity", "Say which company.", "The company")});
    // Without the delay the analysis could be over before the progress bar is looked at.
    reply.delayMs = 100;
    endpoint.enqueue(reply);

    analyzeWriting();
    ASSERT_TRUE(waitUntil([&] { return service().isAnalyzing(); }));
    // Asks whether the widget would show if the screen did, so the result does not depend on the
    // window itself.
    EXPECT_TRUE(progress()->isVisibleTo(view.get()));
    EXPECT_FALSE(count()->isVisibleTo(view.get()));
    ASSERT_TRUE(waitUntil([&] { return !service().isAnalyzing(); }));

    EXPECT_FALSE(progress()->isVisibleTo(view.get()));
    EXPECT_TRUE(count()->isVisibleTo(view.get()));
    EXPECT_EQ(count()->text(), QStringLiteral("2"));
    // The badge is right at once, but the text view's own list may follow later and is waited for.
    EXPECT_TRUE(waitUntil([&] { return textView().suggestions().size() == 2; }));

    // Emits what the text view sends for a declined suggestion; the service must drop it from the
    // open list and keep it among the declined ones.
    Q_EMIT textView().suggestionDeclined(service().suggestions().first());
    ASSERT_TRUE(waitUntil([&] { return service().suggestions().size() == 1; }));
    EXPECT_EQ(count()->text(), QStringLiteral("1"));
    EXPECT_EQ(service().declinedSuggestions().size(), 1);

    // The list has shrunk, so first() is now the other suggestion.
    Q_EMIT textView().suggestionAccepted(service().suggestions().first());
    ASSERT_TRUE(waitUntil([&] { return service().suggestions().isEmpty(); }));
    EXPECT_FALSE(count()->isVisibleTo(view.get())) << "no badge for no suggestions";
}

// The suggestions made for a user who signs out go with the session.
TEST_F(DocumentEditorSuggestionsTest, ASignOutTakesTheUsersSuggestionsAway)
{
    show(claims);
    endpoint.enqueue(answer({element("grammar", "Fix the verb.", "was built")}));
    analyzeWriting();
    ASSERT_TRUE(waitUntil([&] { return service().suggestions().size() == 1; }));

    runTask(state->signOut());

    EXPECT_TRUE(service().suggestions().isEmpty());
    EXPECT_FALSE(service().currentDocumentId().has_value());
}

TEST_F(DocumentEditorSuggestionsTest, TypingADoubleReturnAfterClaimsSendsOneFactCheck)
{
    show(QString());
    // A single reply is queued, and the text typed below contains two double returns.
    endpoint.enqueue(answer({element("factCheck", "Completed in 1889.", "was built in 1889")}));
    textView().setFocus();
    const QStringList paragraphs = claims.split(QStringLiteral("\n\n"));
    QTest::keyClicks(&textView(), paragraphs.at(0));
    QTest::keyClick(&textView(), Qt::Key_Return);
    QTest::keyClick(&textView(), Qt::Key_Return);
    QTest::keyClicks(&textView(), paragraphs.at(1));
    QTest::keyClick(&textView(), Qt::Key_Return);
    QTest::keyClick(&textView(), Qt::Key_Return);

    ASSERT_TRUE(waitUntil([&] { return service().suggestions().size() == 1; }));
    // The condition is never met, so this simply processes events for 100 ms, over three times the
    // typing pause, to give an unwanted second request time to appear.
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(endpoint.requests().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return textView().suggestions().size() == 1; }));
}

TEST_F(DocumentEditorSuggestionsTest, OffMeansOffForTheDocumentAndInTheSettings)
{
    Document *document = show(claims);
    // The document's own switch stops the monitoring at once; the explicit request afterwards must
    // not get past it either.
    document->setSuggestionsDisabled(true);
    EXPECT_FALSE(service().currentDocumentId());
    analyzeWriting();
    waitUntil([] { return false; }, 50ms);
    EXPECT_TRUE(endpoint.requests().isEmpty());
    EXPECT_FALSE(service().isAnalyzing());

    document->setSuggestionsDisabled(false);
    EXPECT_EQ(service().currentDocumentId(), document->id());

    // The same check for the switch in the settings, on the object the screen was given. Turning
    // it back on resumes the document without showing it again.
    modelSettings->setSuggestionsEnabled(false);
    EXPECT_FALSE(service().currentDocumentId());
    analyzeWriting();
    waitUntil([] { return false; }, 50ms);
    EXPECT_TRUE(endpoint.requests().isEmpty());

    modelSettings->setSuggestionsEnabled(true);
    EXPECT_EQ(service().currentDocumentId(), document->id());
}

TEST_F(DocumentEditorSuggestionsTest, SwitchingDocumentsMonitorsTheNewOneAndLeavingStopsMonitoring)
{
    show(claims);
    Document *other = show(QStringLiteral("Another text."));
    EXPECT_EQ(service().currentDocumentId(), other->id());
    EXPECT_EQ(service().currentContent(), QStringLiteral("Another text."));

    // Showing no document has to end the monitoring, or the service would go on with a text that
    // is no longer on the screen.
    view->setDocument(nullptr);
    EXPECT_FALSE(service().currentDocumentId());
}

TEST_F(DocumentEditorWithoutModelTest, WithoutALanguageModelTheStripShowsTheErrorUntilTheNextRequest)
{
    show(claims);
    analyzeWriting();
    ASSERT_TRUE(waitUntil([&] { return service().lastError().has_value(); }));

    EXPECT_TRUE(errorMark()->isVisibleTo(view.get()));
    EXPECT_EQ(errorMark()->toolTip(), QStringLiteral("Groq service not configured. Please try again."));
    EXPECT_FALSE(count()->isVisibleTo(view.get()));

    // A new request clears the mark while it runs; its own failure brings it back.
    QSignalSpy cleared(&service(), &SuggestionService::lastErrorChanged);
    runTask(service().analyzeDocument(*service().currentDocumentId(), claims));
    // Two changes are counted: one clears the old error when the request starts, the other sets
    // the new one. A single change would mean that the mark stood through the request.
    EXPECT_EQ(cleared.size(), 2);
    EXPECT_TRUE(errorMark()->isVisibleTo(view.get()));
}
} // namespace
