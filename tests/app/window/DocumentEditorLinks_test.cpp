// "Take Notes on Link" and "Cite Link" on the editor screen: the answer replaces the link as one undo step,
// finds a moved link again, and is not inserted (but kept on the clipboard) when the link is gone.

#include "app/window/DocumentEditorView.h"
#include "app/window/LinkAnswers.h"
#include "app/window/support/EditorScreen.h"

#include "app/state/support/AppStateFixture.h"

#include "app/editor/FolivoTextView.h"
#include "app/editor/MarkdownTextEditor.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "server/BackendServer.h"
#include "server/LinkFetcher.h"
#include "support/FakeWebSite.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QUndoStack>

using namespace std::chrono_literals;

namespace {

const QByteArray seasPage = R"(<html><head><title>Rising Seas</title>
<meta property="og:site_name" content="Ocean Daily"></head><body><article><p>The sea rose.</p></article></body></html>)";

class DocumentEditorLinksTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        useBackendWithModel(endpoint.url());
        LinkFetcher::configure(server->core(), LinkFetchSettings{.allowPrivateAddresses = true});
        state = makeState();
        adoptUser();
        zoom = std::make_unique<ZoomSettings>(*defaults, 30ms);
        modelSettings = std::make_unique<ModelSettings>(*defaults);
        view = shownEditorScreen(*state, editorScreenOptions(*defaults, *zoom, *modelSettings));
        pages.answer("/seas", 200, seasPage);
        url = pages.origin() + QStringLiteral("/seas");
        link = QStringLiteral("[Seas](") + url + QLatin1Char(')');
    }

    void TearDown() override
    {
        view.reset();
        QLocale::setDefault(QLocale::c());
        AppStateFixture::TearDown();
    }

    void openDocument(const QString &text)
    {
        Document *document = state->createDocument(QStringLiteral("Links"), text);
        view->setDocument(document);
        ASSERT_TRUE(waitUntil([&] { return view->editor()->textView()->documentText() == text; }));
    }

    TextRange linkRange() const { return TextRange{view->text().indexOf(link), link.size()}; }
    LinkAnswers &answers() const { return *view->linkAnswers(); }
    bool waitForAnswer()
    {
        return waitUntil([&] { return !answers().isProcessingLink(); }, 10s);
    }
    QUndoStack &undo() const { return *view->editor()->textView()->undoStack(); }
    void type(qint64 at, const QString &text)
    {
        view->editor()->textView()->replaceRange(TextRange{at, 0}, QString(), text, QStringLiteral("Typing"));
    }
    QString citation() const { return QStringLiteral("Ocean Daily. (n.d.). *Rising Seas*. ") + url; }

    FakeChatEndpoint endpoint;
    FakeWebSite pages;
    QString url;
    QString link;
    std::unique_ptr<ZoomSettings> zoom;
    std::unique_ptr<ModelSettings> modelSettings;
    std::unique_ptr<DocumentEditorView> view;
};

TEST_F(DocumentEditorLinksTest, ACitationReplacesTheLinkAsOneUndoStep)
{
    openDocument(QStringLiteral("See ") + link + QStringLiteral(" here."));
    Q_EMIT view->editor()->citeLinkRequested(url, linkRange(), CitationFormat::apa);
    EXPECT_TRUE(answers().isProcessingLink());
    EXPECT_EQ(answers().message(), LinkAnswers::citingMessage);
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(view->text(), QStringLiteral("See ") + citation() + QStringLiteral(" here."));
    EXPECT_TRUE(answers().message().isEmpty());
    EXPECT_EQ(undo().undoText(), LinkAnswers::citeUndoName);
    undo().undo();
    EXPECT_TRUE(waitUntil([&] { return view->text() == QStringLiteral("See ") + link + QStringLiteral(" here."); }));
}

TEST_F(DocumentEditorLinksTest, NotesReplaceTheLinkWhileTheStripSaysSo)
{
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("- The sea rose.\n\u2014 [Rising Seas](u)")));
    openDocument(QStringLiteral("Before ") + link + QStringLiteral(" after"));
    Q_EMIT view->editor()->takeNotesOnLinkRequested(url, linkRange());
    const auto *notice = view->findChild<QLabel *>(QStringLiteral("linkNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), QStringLiteral("Taking notes on link\u2026"));
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(view->text(), QStringLiteral("Before - The sea rose.\n\u2014 [Rising Seas](u) after"));
    EXPECT_EQ(undo().undoText(), QStringLiteral("Take Notes on Link"));
    EXPECT_TRUE(notice->isHidden());
}

TEST_F(DocumentEditorLinksTest, AMovedLinkIsFoundAgain)
{
    openDocument(QStringLiteral("See ") + link + QStringLiteral(" here."));
    Q_EMIT view->editor()->citeLinkRequested(url, linkRange(), CitationFormat::apa);
    type(0, QStringLiteral("Intro. "));
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(view->text(), QStringLiteral("Intro. See ") + citation() + QStringLiteral(" here."));
}

TEST_F(DocumentEditorLinksTest, AGoneLinkDropsTheAnswerWithTheReasonAndKeepsItOnTheClipboard)
{
    openDocument(QStringLiteral("See ") + link + QStringLiteral(" here."));
    const TextRange range = linkRange();
    Q_EMIT view->editor()->citeLinkRequested(url, range, CitationFormat::apa);
    view->editor()->textView()->replaceRange(range, link, QStringLiteral("nothing"), QStringLiteral("Typing"));
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(view->text(), QStringLiteral("See nothing here."));
    EXPECT_TRUE(answers().message().startsWith(QStringLiteral("The link's answer was not inserted: ")))
        << answers().message().toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), citation());
}

TEST_F(DocumentEditorLinksTest, AnAnswerForADocumentNoLongerShownGoesToTheClipboard)
{
    openDocument(QStringLiteral("See ") + link + QStringLiteral(" here."));
    Q_EMIT view->editor()->citeLinkRequested(url, linkRange(), CitationFormat::apa);
    // The other document holds the same link: the answer must not land there.
    openDocument(QStringLiteral("Other ") + link);
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(view->text(), QStringLiteral("Other ") + link);
    EXPECT_EQ(
        answers().message(),
        QStringLiteral("The link's answer was not inserted: Another document is shown now. It is on the clipboard."));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), citation());
}

TEST_F(DocumentEditorLinksTest, AFailureIsShownAndTheNextRequestIsTaken)
{
    openDocument(QStringLiteral("See [Gone](") + pages.origin() + QStringLiteral("/gone) and ") + link);
    const QString gone = QStringLiteral("[Gone](") + pages.origin() + QStringLiteral("/gone)");
    Q_EMIT view->editor()->citeLinkRequested(pages.origin() + QStringLiteral("/gone"), TextRange{4, gone.size()},
                                             CitationFormat::mla);
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answers().message(), QStringLiteral("Page not found (404)"));
    type(0, QStringLiteral("x"));
    EXPECT_TRUE(waitUntil([&] { return answers().message().isEmpty(); }));
    Q_EMIT view->editor()->citeLinkRequested(url, linkRange(), CitationFormat::apa);
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(view->text(), QStringLiteral("xSee ") + gone + QStringLiteral(" and ") + citation());
}

TEST_F(DocumentEditorLinksTest, ARequestWhileAnotherRunsIsDropped)
{
    openDocument(QStringLiteral("See ") + link + QStringLiteral(" here."));
    Q_EMIT view->editor()->citeLinkRequested(url, linkRange(), CitationFormat::apa);
    Q_EMIT view->editor()->takeNotesOnLinkRequested(url, linkRange());
    EXPECT_EQ(answers().message(), LinkAnswers::citingMessage);
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(view->text(), QStringLiteral("See ") + citation() + QStringLiteral(" here."));
    EXPECT_TRUE(endpoint.requests().isEmpty());
}

} // namespace
