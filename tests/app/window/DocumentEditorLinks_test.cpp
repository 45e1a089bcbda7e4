// "Take Notes on Link" and "Cite Link" on the editor screen: the answer replaces the link as one undo step,
// finds a moved link again, and is not inserted (but offered for copying) when the link is gone.

#include "app/window/DocumentEditorView.h"
#include "app/window/LinkAnswers.h"
#include "app/window/support/EditorScreen.h"

#include "app/state/support/AppStateFixture.h"

#include "app/editor/FolivoTextView.h"
#include "app/editor/MarkdownTextEditor.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "server/BackendServer.h"
#include "app/import-export/LinkService.h"
#include "server/LinkFetcher.h"
#include "support/FakeWebSite.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

using namespace std::chrono_literals;

namespace {

// The page names a title and a site but neither an author nor a date, which is why citation()
// expects the site name in the author's place and "(n.d.)" for the year.
const QByteArray seasPage = R"(<html><head><title>Rising Seas</title>
<meta property="og:site_name" content="Ocean Daily"></head><body><article><p>The sea rose.</p></article></body></html>)";

// Runs link requests end to end: a local web site serves the page, the backend fetches it and, for
// notes, asks the fake chat endpoint. A test opens a document, starts a request by emitting the
// editor's signal or through the context menu, waits with waitForAnswer() and then looks at the
// text, the undo stack and the notice.
class DocumentEditorLinksTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        // The default locale belongs to the whole process, so TearDown() has to set it again for
        // the tests that follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // A virtual call works here because SetUp() runs on the finished object, so a derived
        // fixture's answer decides which backend is used.
        if (backendHasModel())
            useBackendWithModel(endpoint.url());
        // Must follow the choice of backend above, which replaces the server: settings made on the
        // earlier core would not reach the one in use. The fake site runs on a private address,
        // which the default settings refuse.
        LinkFetcher::configure(server->core(), LinkFetchSettings{.allowPrivateAddresses = true});
        state = makeState();
        adoptUser();
        zoom = std::make_unique<ZoomSettings>(*defaults, 30ms);
        modelSettings = std::make_unique<ModelSettings>(*defaults);
        // Built last, since the screen works on the state, the zoom settings and the model
        // settings made above.
        view = shownEditorScreen(*state, editorScreenOptions(*defaults, *zoom, *modelSettings));
        // The one path the site answers; "/gone", used further down, has no answer and comes back
        // as 404.
        pages.answer("/seas", 200, seasPage);
        url = pages.origin() + QStringLiteral("/seas");
        // A field rather than a constant, because the right-click tests put another written form
        // here before they open their document.
        link = QStringLiteral("[Seas](") + url + QLatin1Char(')');
    }

    void TearDown() override
    {
        // The screen goes before the base class takes down the state and the server it works on;
        // left to the destructor, it would outlive both.
        view.reset();
        QLocale::setDefault(QLocale::c());
        AppStateFixture::TearDown();
    }

    virtual bool backendHasModel() const { return true; }

    // Returns once the text view holds the text, so that ranges and clicks computed afterwards
    // match what is shown. A failed assertion in here ends this helper, not the test that called
    // it.
    void openDocument(const QString &text)
    {
        Document *document = state->createDocument(QStringLiteral("Links"), text);
        view->setDocument(document);
        ASSERT_TRUE(waitUntil([&] { return view->editor()->textView()->documentText() == text; }));
    }

    // Looks the link up in the text as it is now, so it has to be called before an edit that
    // removes the link and again after one that moves it. In "See [Seas](...)" the location is 4;
    // with the link gone it would be -1.
    TextRange linkRange() const { return TextRange{view->text().indexOf(link), link.size()}; }
    LinkAnswers &answers() const { return *view->linkAnswers(); }
    // Also returns true at once when no request is running. That is no trap after an emitted
    // request, because the processing flag is already set when the signal returns.
    bool waitForAnswer()
    {
        return waitUntil([&] { return !answers().isProcessingLink(); }, 10s);
    }
    QUndoStack &undo() const { return *view->editor()->textView()->undoStack(); }
    // The empty range and the empty old text make this a pure insertion through the editor's undo
    // stack, without moving a caret or sending keys.
    void type(qint64 at, const QString &text)
    {
        view->editor()->textView()->replaceRange(TextRange{at, 0}, QString(), text, QStringLiteral("Typing"));
    }
    // Put together at run time because the address contains the fake site's origin. Tests that
    // cite with CitationFormat::apa compare with exactly this text.
    QString citation() const { return QStringLiteral("Ocean Daily. (n.d.). *Rising Seas*. ") + url; }
    QPushButton *noticeButton(const QString &name) const { return view->findChild<QPushButton *>(name); }
    /// Where the text's first line starts on the screen.
    int firstLineTop() const
    {
        // The caret's rectangle is in viewport coordinates; mapping it to the screen makes it
        // comparable with the position of the notice strip, which lies outside the viewport.
        FolivoTextView *text = view->editor()->textView();
        const QRect caret = text->cursorRect(QTextCursor(text->document()));
        return text->viewport()->mapTo(view.get(), caret.topLeft()).y();
    }

    /// Right-clicks the middle of the character at the index and chooses the enabled item at the path of titles in
    /// the menu that opens; false when no menu opened or the item is missing or greyed out.
    bool chooseFromContextMenu(qint64 index, const QStringList &path)
    {
        FolivoTextView *text = view->editor()->textView();
        QTextCursor cursor(text->document());
        cursor.setPosition(int(index));
        // A caret stands at a character's left edge, so the middle of the character lies halfway
        // between this caret and the one at the next index: with centres at x 40 and 48 the click
        // lands at 44.
        const QRect before = text->cursorRect(cursor);
        cursor.setPosition(int(index) + 1);
        const QPoint point((before.center().x() + text->cursorRect(cursor).center().x()) / 2, before.center().y());
        bool chosen = false;
        // The timer has to be running before the event is sent, because sending it blocks while
        // the menu is open. As a local it dies with this call, so its callback cannot run later on
        // the captured locals.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // The popup may not be up at the first ticks; the timer keeps going until it is.
            if (!menu)
                return;

            // Stopped before the action runs, so that a tick during the action's own event
            // processing cannot choose a second time.
            poll.stop();
            if (QAction *action = menuItem(*menu, path)) {
                action->trigger();
                chosen = true;
            }
            // Closes the menu even when the item was not found; otherwise its event loop would not
            // end and sendEvent() below would not return.
            menu->close();
        });
        poll.start();
        // What the window delivers for a right-click (QTest's widget clicks skip that step); the menu runs its
        // own event loop until the poll closes it.
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, point, text->viewport()->mapToGlobal(point));
        QApplication::sendEvent(text->viewport(), &rightClick);
        return chosen;
    }
    /// The item at the path, when it and every submenu on the way can be chosen.
    static QAction *menuItem(const QMenu &menu, const QStringList &path)
    {
        // Walks one title per level: for "Cite Link", "APA" it finds the first item here and then
        // looks for "APA" in its submenu. The path must not be empty. A greyed-out item is passed
        // over like a missing one, so a caller that has to tell the two apart must search the
        // actions itself.
        for (QAction *action : menu.actions()) {
            if (action->text() != path.first() || !action->isEnabled())
                continue;
            if (path.size() == 1)
                return action;
            // A path that goes on below an item without a submenu finds nothing.
            return action->menu() ? menuItem(*action->menu(), path.mid(1)) : nullptr;
        }
        return nullptr;
    }

    FakeChatEndpoint endpoint;
    FakeWebSite pages;
    QString url;
    QString link;
    std::unique_ptr<ZoomSettings> zoom;
    std::unique_ptr<ModelSettings> modelSettings;
    std::unique_ptr<DocumentEditorView> view;
};

// The request is started by the signal itself, which keeps the menu out of this test; the
// right-click tests below cover that way in.
TEST_F(DocumentEditorLinksTest, ACitationReplacesTheLinkAsOneUndoStep)
{
    openDocument(QStringLiteral("See ") + link + QStringLiteral(" here."));
    Q_EMIT view->editor()->citeLinkRequested(url, linkRange(), CitationFormat::apa);
    // Checked before any event is processed: flag and message are set while the signal is being
    // delivered, not when the fetch begins.
    EXPECT_TRUE(answers().isProcessingLink());
    EXPECT_EQ(answers().message(), LinkAnswers::citingMessage);
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(view->text(), QStringLiteral("See ") + citation() + QStringLiteral(" here."));
    EXPECT_TRUE(answers().message().isEmpty());
    EXPECT_EQ(undo().undoText(), LinkAnswers::citeUndoName);
    // A single undo has to bring the link back; if removing the link and inserting the citation
    // were two steps, this would leave a half-done text.
    undo().undo();
    EXPECT_TRUE(waitUntil([&] { return view->text() == QStringLiteral("See ") + link + QStringLiteral(" here."); }));
}

TEST_F(DocumentEditorLinksTest, NotesReplaceTheLinkWhileTheStripSaysSo)
{
    // Queued before the request, so the reply is there when the backend asks the model. Its line
    // break and its own link have to arrive in the document unchanged.
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("- The sea rose.\n\u2014 [Rising Seas](u)")));
    openDocument(QStringLiteral("Before ") + link + QStringLiteral(" after"));
    Q_EMIT view->editor()->takeNotesOnLinkRequested(url, linkRange());
    const auto *notice = view->findChild<QLabel *>(QStringLiteral("linkNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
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
    // Typed while the request is on its way. The seven characters move the link from 4 to 11, so
    // the range sent with the request no longer covers it and the answer must find the link by its
    // text.
    type(0, QStringLiteral("Intro. "));
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(view->text(), QStringLiteral("Intro. See ") + citation() + QStringLiteral(" here."));
}

TEST_F(DocumentEditorLinksTest, AGoneLinkKeepsTheAnswerAndCopiesItOnlyWhenTheUserSaysSo)
{
    // A known clip shows whether anything is copied without being asked for.
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own clip"));
    openDocument(QStringLiteral("See ") + link + QStringLiteral(" here."));
    // Taken before the link is replaced, because both the request and the replacement below need
    // the old place.
    const TextRange range = linkRange();
    Q_EMIT view->editor()->citeLinkRequested(url, range, CitationFormat::apa);
    view->editor()->textView()->replaceRange(range, link, QStringLiteral("nothing"), QStringLiteral("Typing"));
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(view->text(), QStringLiteral("See nothing here."));
    // The start is enough to tell a kept answer from a failure; the reason after the colon is not
    // fixed by this test.
    EXPECT_TRUE(answers().message().startsWith(QStringLiteral("The link's answer was not inserted: ")))
        << answers().message().toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own clip"));
    // Writing on does not take the offer away.
    type(0, QStringLiteral("x"));
    QPushButton *copy = noticeButton(QStringLiteral("copyLinkAnswer"));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->isVisible());
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), citation());
    // After copying, the strip confirms it and the button goes, as there is nothing left to offer.
    EXPECT_EQ(answers().message(), LinkAnswers::copiedText);
    EXPECT_TRUE(copy->isHidden());
}

TEST_F(DocumentEditorLinksTest, AnAnswerForADocumentNoLongerShownIsOfferedAndCanBeDismissed)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own clip"));
    openDocument(QStringLiteral("See ") + link + QStringLiteral(" here."));
    // The emission returns before the answer is there, which leaves time to show another document
    // first.
    Q_EMIT view->editor()->citeLinkRequested(url, linkRange(), CitationFormat::apa);
    // The other document holds the same link: the answer must not land there.
    openDocument(QStringLiteral("Other ") + link);
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(view->text(), QStringLiteral("Other ") + link);
    EXPECT_EQ(answers().message(), QStringLiteral("The link's answer was not inserted: Another document is shown now."));
    // The whole citation is kept although nothing was inserted, so it can still be copied.
    EXPECT_EQ(answers().keptAnswer(), citation());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own clip"));
    QPushButton *dismiss = noticeButton(QStringLiteral("dismissLinkAnswer"));
    ASSERT_NE(dismiss, nullptr);
    QTest::mouseClick(dismiss, Qt::LeftButton);
    // Dismissing drops both the answer and the message and leaves the clipboard as it was.
    EXPECT_TRUE(answers().keptAnswer().isEmpty());
    EXPECT_TRUE(answers().message().isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own clip"));
}

// A new request leaves an answer kept for copying where it is, until the user copies or dismisses it.
TEST_F(DocumentEditorLinksTest, AKeptAnswerStaysOfferedThroughTheNextRequest)
{
    openDocument(QStringLiteral("See ") + link + QStringLiteral(" here."));
    Q_EMIT view->editor()->citeLinkRequested(url, linkRange(), CitationFormat::apa);
    openDocument(QStringLiteral("Other ") + link);
    ASSERT_TRUE(waitForAnswer());
    ASSERT_EQ(answers().keptAnswer(), citation());

    // This time the document stays, so the answer goes in. Both requests cite the same page, so
    // the kept text and the inserted one are equal; the document and the notice show which is
    // which.
    Q_EMIT view->editor()->citeLinkRequested(url, linkRange(), CitationFormat::apa);
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(view->text(), QStringLiteral("Other ") + citation());
    EXPECT_EQ(answers().keptAnswer(), citation());
    const auto *notice = view->findChild<QLabel *>(QStringLiteral("linkNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    // The second request's progress message does not replace the first notice for good: once it is
    // done, the kept answer's message is back.
    EXPECT_EQ(notice->text(), QStringLiteral("The link's answer was not inserted: Another document is shown now."));
    QPushButton *copy = noticeButton(QStringLiteral("copyLinkAnswer"));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->isVisible());
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), citation());
}

// A link to an address of the local network is refused by the backend; the menu's request says so where the user
// looks, as its progress did.
TEST_F(DocumentEditorLinksTest, ARefusedAddressIsShownOnTheScreen)
{
    // Set again with the defaults, which makes the fake site's own address one the backend
    // refuses. It needs no new server, since the setting belongs to the core in use.
    LinkFetcher::configure(server->core(), LinkFetchSettings{});
    openDocument(QStringLiteral("See ") + link + QStringLiteral(" here."));
    const auto *notice = view->findChild<QLabel *>(QStringLiteral("linkNotice"));
    ASSERT_NE(notice, nullptr);
    // Two characters into the link is the "e" of "Seas", well inside the link's text and not on
    // its bracket.
    ASSERT_TRUE(chooseFromContextMenu(linkRange().location + 2, {QStringLiteral("Cite Link"), QStringLiteral("APA")}));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), LinkAnswers::citingMessage);
    QPushButton *dismiss = noticeButton(QStringLiteral("dismissLinkAnswer"));
    EXPECT_FALSE(dismiss->isVisible()) << "a request on its way is not put away";
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(view->text(), QStringLiteral("See ") + link + QStringLiteral(" here."));
    // Unlike a success, a refusal leaves the notice standing after the request has ended, with the
    // reason in place of the progress text.
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("The link leads to an address that is not public."));
    // The notice's parent is the strip itself; its height mapped to the screen gives the lowest
    // line it covers.
    const int stripBottom = notice->parentWidget()->mapTo(view.get(), QPoint(0, notice->parentWidget()->height())).y();
    EXPECT_GE(firstLineTop(), stripBottom) << "no text sits under the notice";

    ASSERT_TRUE(dismiss->isVisible());
    dismiss->click();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(view->text(), QStringLiteral("See ") + link + QStringLiteral(" here."));
    const QTextDocument *text = view->editor()->textView()->document();
    // With the strip gone, the first line must be back at the viewport's top plus the document's
    // margin, with no room left over from the notice.
    EXPECT_EQ(firstLineTop(),
              view->editor()->textView()->viewport()->mapTo(view.get(), QPoint()).y() + text->documentMargin())
        << "the text moves back up";
}

TEST_F(DocumentEditorLinksTest, AFailureIsShownAndTheNextRequestIsTaken)
{
    openDocument(QStringLiteral("See [Gone](") + pages.origin() + QStringLiteral("/gone) and ") + link);
    const QString gone = QStringLiteral("[Gone](") + pages.origin() + QStringLiteral("/gone)");
    // The range starts at 4, after "See ", and is given by hand because linkRange() looks for the
    // other link.
    Q_EMIT view->editor()->citeLinkRequested(pages.origin() + QStringLiteral("/gone"), TextRange{4, gone.size()},
                                             CitationFormat::mla);
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answers().message(), QStringLiteral("Page not found (404)"));
    type(0, QStringLiteral("x"));
    // An edit clears a plain failure, whereas a kept answer's message outlasts typing.
    EXPECT_TRUE(waitUntil([&] { return answers().message().isEmpty(); }));
    // linkRange() is asked again here, after the "x" has moved the link by one.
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
    // Notes need the model and a citation does not, so an untouched endpoint proves that the
    // second request was dropped and not merely queued.
    EXPECT_TRUE(endpoint.requests().isEmpty());
}

struct RightClickCase
{
    const char *name;
    /// The link as written in the text, given the page's address.
    QString (*written)(const QString &url);
    // Lets the test framework print a case by its name instead of its bytes.
    friend void PrintTo(const RightClickCase &c, std::ostream *out) { *out << c.name; }
};

class DocumentEditorLinksRightClick : public DocumentEditorLinksTest,
                                      public ::testing::WithParamInterface<RightClickCase>
{
};

TEST_P(DocumentEditorLinksRightClick, CiteLinkFromTheMenuPutsTheCitationInPlaceAsOneUndoStep)
{
    // Set before the document is opened, so that the text, linkRange() and the click all follow
    // the case's written form.
    link = GetParam().written(url);
    const QString original = QStringLiteral("See ") + link + QStringLiteral(" here.");
    openDocument(original);

    ASSERT_TRUE(chooseFromContextMenu(linkRange().location + 2, {QStringLiteral("Cite Link"), QStringLiteral("APA")}));
    // The text view gets its own copy of the processing state for its menu, and it has to change
    // both at the start and at the end of a request.
    EXPECT_TRUE(view->editor()->textView()->linkItems().isProcessingLink);
    ASSERT_TRUE(waitForAnswer());

    EXPECT_EQ(view->text(), QStringLiteral("See ") + citation() + QStringLiteral(" here."));
    EXPECT_FALSE(view->editor()->textView()->linkItems().isProcessingLink);
    EXPECT_EQ(undo().undoText(), LinkAnswers::citeUndoName);
    undo().undo();
    // Compared with the text as first written, so a bare address must not come back as a bracketed
    // link or the other way round.
    EXPECT_TRUE(waitUntil([&] { return view->text() == original; }));
}

// The first argument is left empty, so the tests carry no prefix. The last one turns each case's
// name into the test's suffix, which must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    , DocumentEditorLinksRightClick,
    ::testing::Values(RightClickCase{"markdownLink",
                                     [](const QString &url) { return QStringLiteral("[Seas](") + url + u')'; }},
                      RightClickCase{"bareLink", [](const QString &url) { return url; }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DocumentEditorLinksTest, TakeNotesFromTheMenuPutsTheNotesInPlace)
{
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("- The sea rose.")));
    openDocument(QStringLiteral("Before ") + link + QStringLiteral(" after"));

    ASSERT_TRUE(chooseFromContextMenu(linkRange().location + 2, {QStringLiteral("Take Notes on Link")}));
    ASSERT_TRUE(waitForAnswer());

    EXPECT_EQ(view->text(), QStringLiteral("Before - The sea rose. after"));
    EXPECT_EQ(undo().undoText(), LinkAnswers::takeNotesUndoName);
}

/// The editor screen over a backend that has no language model.
class DocumentEditorLinksWithoutModel : public DocumentEditorLinksTest
{
protected:
    // Makes SetUp() keep the backend the base fixture started, which has no model.
    bool backendHasModel() const override { return false; }
};

TEST_F(DocumentEditorLinksWithoutModel, TakeNotesIsGreyedOutWithTheReasonAndCitingStaysOffered)
{
    FolivoTextView &text = *view->editor()->textView();
    openDocument(QStringLiteral("See https://example.com"));

    // Known before the first menu on a link opens.
    ASSERT_TRUE(waitUntil([&] { return !text.linkItems().notesUnavailable.isEmpty(); }));
    EXPECT_EQ(text.linkItems().notesUnavailable, LinkAnswers::noLanguageModelText);
    EXPECT_TRUE(text.linkItems().citeUnavailable.isEmpty());
    QTextCursor onTheLink(text.document());
    // Index 8 is the "s" of "https"; the two pixels added below move the point off the caret and
    // into that character.
    onTheLink.setPosition(8);
    const std::unique_ptr<QMenu> menu(text.buildContextMenu(text.cursorRect(onTheLink).center() + QPoint(2, 0)));
    const QList<QAction *> items = menu->actions();
    // Searched by hand, because menuItem() would return null for a greyed-out item as well as for
    // a missing one.
    const auto notes = std::find_if(items.cbegin(), items.cend(), [](const QAction *item) {
        return item->text() == QStringLiteral("Take Notes on Link");
    });
    ASSERT_NE(notes, items.cend());
    EXPECT_FALSE((*notes)->isEnabled());
}

TEST_F(DocumentEditorLinksWithoutModel, WithoutABackendBothLinkItemsAreGreyedOutWithTheReason)
{
    LinkService unconfigured;
    // A second object over the same editor, hiding the fixture's answers(), so that the missing
    // backend is seen without rebuilding the screen.
    const LinkAnswers answers(*view->editor(), &unconfigured);
    EXPECT_EQ(answers.linkItems(), (LinkItemsState{false, LinkAnswers::noBackendText, LinkAnswers::noBackendText}));
}

} // namespace
