// The main window as a user meets it: its title follows the open document, and a new document takes the
// keyboard whatever had it before.

#include "app/window/MainWindow.h"
#include "Components/LeavingPicture.h"
#include "platform/NotificationCenter.h"

#include "app/settings/SettingsWindow.h"
#include "app/settings/onboarding/OnboardingView.h"

#include "app/state/support/AppStateFixture.h"

#include "app/editor/FolivoTextView.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/InlineReviewController.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/MainView.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

using namespace std::chrono_literals;

// Holds one window per test, shown with the main content and active before the test body starts.
// The helpers reach the views through that window on each call, so nothing is cached between
// steps.
class MainWindowTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below use the defaults and state that the
        // base fixture supplies.
        AppStateFixture::SetUp();
        adoptUser();
        window = std::make_unique<MainWindow>(*defaults);
        window->showContent(MainWindow::Content::main, state.get());
        window->show();
        window->activateWindow();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // focus checks depend on this wait. A fatal failure here also keeps the test body from
        // running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override
    {
        // The window was given the fixture's defaults and a raw pointer to its state, so it has to
        // go before the base fixture takes them down.
        window.reset();
        AppStateFixture::TearDown();
    }

    MainView &main() { return *window->mainView(); }
    FolivoTextView *textView() { return main().editor()->editor()->textView(); }

    // Searches all descendants of the navigator for an exact text match and returns the first
    // button found, or null when there is none.
    QPushButton *navigatorButton(const QString &text)
    {
        for (QPushButton *button : main().navigator()->findChildren<QPushButton *>()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }

    /// Waits until a new document is shown with its untitled title selected in the focused editor.
    bool newDocumentReady(Document *document)
    {
        // All three conditions must hold in the same poll. The range starts at 2 to skip the "# "
        // of the heading and is as long as the title, so an eight-letter title is expected as
        // position 2, length 8.
        return waitUntil([&] {
            return main().editor()->document() == document && QApplication::focusWidget() == textView()
                   && main().editor()->selectedRange() == TextRange{2, document->title().size()};
        });
    }

    std::unique_ptr<MainWindow> window;
};

// Each title is checked straight after the change that causes it, without waiting, so the window
// has to update its title synchronously. Selecting no document brings the application name back.
TEST_F(MainWindowTest, TheWindowTitleFollowsTheOpenDocument)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Folivo"));
    Document *notes = storedDocument(QStringLiteral("Field notes"), QStringLiteral("# Field notes\nheron"));
    Document *other = storedDocument(QStringLiteral("Letters"), QStringLiteral("# Letters\n"));
    state->reloadDocuments();

    main().navigator()->setSelectedDocument(notes);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Field notes"));
    notes->setTitle(QStringLiteral("Heron notes"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Heron notes"));
    main().navigator()->setSelectedDocument(other);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Letters"));
    main().navigator()->setSelectedDocument(nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Folivo"));
    // Selecting a document in the navigator must leave the title alone while the sign-in content
    // is up. The main view is still reached here, so it has to outlive the switch.
    window->showContent(MainWindow::Content::signIn, state.get());
    main().navigator()->setSelectedDocument(notes);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Folivo")) << "no document is shown behind the sign-in screen";
}

/// How the user asks for a new document while another one is open.
enum class NewDocumentBy { menuCommand, button };

// MainWindowTest is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class NewDocumentFocusTest : public MainWindowTest, public ::testing::WithParamInterface<NewDocumentBy>
{
};

// Starts with the keyboard in the document list, creates a document by either route and types
// without clicking anywhere. If the editor failed to take the focus, the keys would go to some
// other widget and the new title would stay as it was.
TEST_P(NewDocumentFocusTest, TypingRightAfterANewDocumentRenamesItAndMakesNoOther)
{
    Document *notes = storedDocument(QStringLiteral("Field notes"), QStringLiteral("# Field notes\nheron"));
    state->reloadDocuments();
    main().navigator()->setSelectedDocument(notes);
    main().navigator()->findChild<QTreeView *>()->setFocus(); // the document was clicked in the list
    // Counted before the command, so the last check can tell exactly one new document from a
    // second one set off by the typing.
    const qsizetype before = state->documents().size();

    if (GetParam() == NewDocumentBy::button)
        QTest::mouseClick(navigatorButton(QStringLiteral("New Document")), Qt::LeftButton);
    else
        main().navigator()->createDocument();
    // Read directly after the command: the new document has to be selected by the time the command
    // returns, not in a later event.
    Document *created = main().navigator()->selectedDocument();
    ASSERT_NE(created, notes);
    // On failure the message names the class of the widget that holds the focus instead.
    ASSERT_TRUE(newDocumentReady(created)) << (QApplication::focusWidget()
                                                   ? QApplication::focusWidget()->metaObject()->className()
                                                   : "no focus");
    QCoreApplication::processEvents(); // the editor takes the selection in its next pass
    // The keys go to whatever widget has the focus, as real typing does, and replace the selected
    // title. Return then ends the heading line, which gives the line feed expected after the title
    // below.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Plan for the week"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    EXPECT_EQ(created->title(), QStringLiteral("Plan for the week"));
    EXPECT_TRUE(main().editor()->text().startsWith(QStringLiteral("# Plan for the week\n")))
        << main().editor()->text().toStdString();
    EXPECT_EQ(state->documents().size(), before + 1);
}

// The generated names end in "button" or "menuCommand", so a failure shows which route broke.
INSTANTIATE_TEST_SUITE_P(Commands, NewDocumentFocusTest,
                         ::testing::Values(NewDocumentBy::menuCommand, NewDocumentBy::button),
                         [](const auto &info) {
                             return std::string(info.param == NewDocumentBy::button ? "button" : "menuCommand");
                         });

// Tries three routes to the same prompt in turn: the menu action, the notification and the key.
// The popover is closed between them so that each route starts with none open.
TEST_F(MainWindowTest, InlineEditOpensThePromptFromTheMenuAndFromCtrlKInTheText)
{
    Document *notes = storedDocument(QStringLiteral("Field notes"), QStringLiteral("# Field notes\nheron"));
    state->reloadDocuments();
    main().navigator()->setSelectedDocument(notes);
    // The editor may show the selected document only in a later event, so this is polled, unlike
    // the window title.
    ASSERT_TRUE(waitUntil([&] { return main().editor()->document() == notes; }));
    InlineReviewController &review = *main().editor()->inlineReview();

    QAction *inlineEdit = nullptr;
    // The action is looked up by its visible text; a renamed menu item therefore fails at the null
    // check below.
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->text() == QStringLiteral("Inline Edit"))
            inlineEdit = action;
    }
    ASSERT_NE(inlineEdit, nullptr);
    EXPECT_TRUE(inlineEdit->isEnabled());
    EXPECT_EQ(inlineEdit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    inlineEdit->trigger();
    ASSERT_NE(review.inlinePromptPopover(), nullptr);
    review.inlinePromptPopover()->close();
    // Without this wait, the next null check could pass on the popover that is still closing.
    ASSERT_TRUE(waitUntil([&] { return review.inlinePromptPopover() == nullptr; }));

    // The command bar's Inline Edit command.
    NotificationCenter::defaultCenter().post(QStringLiteral("ShowInlineAI"));
    ASSERT_NE(review.inlinePromptPopover(), nullptr);
    review.inlinePromptPopover()->close();
    ASSERT_TRUE(waitUntil([&] { return review.inlinePromptPopover() == nullptr; }));

    textView()->setFocus();
    // Sent to the text view rather than to the action, so the test covers the key arriving while
    // the text has the focus.
    QTest::keyClick(textView(), Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return review.inlinePromptPopover() != nullptr; }));
    // The key opened the prompt and wrote nothing into the text.
    EXPECT_EQ(main().editor()->text(), QStringLiteral("# Field notes\nheron"));
}

// The introduction exists only while the state asks for it: none at first, one after the flag is
// set, and Skip clears the flag again.
TEST_F(MainWindowTest, TheIntroductionCoversTheWindowWhileTheStateAsksAndSkipEndsIt)
{
    EXPECT_FALSE(window->onboarding());
    state->setShowOnboarding(true);
    OnboardingView *onboarding = window->onboarding();
    ASSERT_TRUE(onboarding);
    EXPECT_EQ(onboarding->geometry(), window->rect());
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == onboarding; }))
        << "the pager holds the keyboard, so the arrows reach it";

    onboarding->skipButton()->click();
    EXPECT_FALSE(state->showOnboarding());
    // Delivers pending deleteLater requests now instead of at the next return to the event loop;
    // the null receiver stands for every object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->onboarding());
}

// Follows the picture laid over the window in both directions. The opacity is read right after
// each change, while the fade still has some way to go.
TEST_F(MainWindowTest, TheIntroductionFadesInAndOutAlongOneSpring)
{
    // Looks only at direct children of the window and takes the last one in child order, or null
    // when no fade is running.
    const auto fadeOf = [&]() -> LeavingPicture * {
        const QList<LeavingPicture *> pictures = window->findChildren<LeavingPicture *>(Qt::FindDirectChildrenOnly);
        return pictures.isEmpty() ? nullptr : pictures.last();
    };
    state->setShowOnboarding(true);
    // What the window showed fades out over the pager: the pager fades in.
    LeavingPicture *fadeIn = fadeOf();
    ASSERT_TRUE(fadeIn);
    EXPECT_EQ(fadeIn->animation(), KorvexAnimation::spring(0.3, 1.0));
    // A zero shift means the picture fades in place without moving.
    EXPECT_EQ(fadeIn->exit().shift, QPointF());
    EXPECT_EQ(fadeIn->geometry(), window->rect());
    EXPECT_GT(fadeIn->opacity(), 0);
    // The first fade has to be over before Skip is clicked, or its picture could be taken for the
    // one that fades out.
    ASSERT_TRUE(waitUntil([&] { return !fadeOf(); }));

    window->onboarding()->skipButton()->click();
    EXPECT_FALSE(window->onboarding()) << "the pager is gone at once";
    LeavingPicture *fadeOut = fadeOf();
    ASSERT_TRUE(fadeOut) << "its picture fades out";
    EXPECT_EQ(fadeOut->animation(), KorvexAnimation::spring(0.3, 1.0));
    EXPECT_GT(fadeOut->opacity(), 0);
    EXPECT_TRUE(waitUntil([&] { return !fadeOf(); }));
}

// The settings window is first moved to the account tab, so landing on the general tab proves that
// the update check switched it. The equal pointer shows that the open window was reused.
TEST_F(MainWindowTest, CheckForUpdatesOpensOneSettingsWindowAtTheUpdatesCard)
{
    // Opened as the command bar's Settings command asks.
    NotificationCenter::defaultCenter().post(QStringLiteral("ShowSettingsWindow"));
    SettingsWindow *settings = window->settingsWindow();
    ASSERT_TRUE(settings);
    settings->selectTab(SettingsWindow::Tab::account);
    window->checkForUpdates();
    EXPECT_EQ(window->settingsWindow(), settings) << "one settings window at a time";
    EXPECT_EQ(settings->selectedTab(), SettingsWindow::Tab::general);
    settings->close();
}
