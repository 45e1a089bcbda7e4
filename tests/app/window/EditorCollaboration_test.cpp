/*
 * Runs the editor screen and the collaboration service against a real backend in the same process,
 * with a second client playing the other person. A test usually shares a document, shows it in the
 * view, lets the subscriptions settle, then types or has the other client write, and compares the
 * editor, the stored body, the version numbers and the backend's text. Results arrive
 * asynchronously, so an expected change is polled for with waitUntil, while an expected absence is
 * checked after a fixed pause. The later tests cover sends that cannot go through: lost access, a
 * session's end, and refusals for size, quota or sign-in, where the typed text has to survive on
 * this computer.
 */
#include "app/window/EditorCollaboration.h"
#include "app/window/support/EditorScreen.h"

#include "app/state/support/AppStateFixture.h"

#include "app/backend/ConvexSharing.h"
#include "app/backend/support/TestGateway.h"
#include "app/collaboration/CollaborationService.h"
#include "app/collaboration/views/PresenceIndicator.h"
#include "app/collaboration/views/PresenceIndicatorsBar.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/state/ModelSettings.h"
#include "app/state/SharedBases.h"
#include "app/state/ZoomSettings.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/BackendClientError.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "server/BackendServer.h"
#include "server/UserQuotas.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

// The editor screen on a shared document, over the embedded backend, with another user writing through a
// client of their own: their texts enter the editor as the one change between the texts, the user's edits go
// to the collaboration service, presence follows the shown document.

using namespace std::chrono_literals;

namespace {
const QString ownerId = QStringLiteral("user_owner");
const QString updateShared = QStringLiteral("documents:updateSharedContent");

// The condition never holds, so this waits out the full 60 ms. It gives pending work time to
// arrive, but proves nothing about it; where a certain result must be there, poll for that result
// instead.
void settle()
{
    waitUntil([] { return false; }, 60ms);
}

class EditorCollaborationTest : public AppStateFixture
{
protected:
    // The order matters: the base fixture provides the state, defaults and client used below, and
    // the service is configured for the user before the screen is built over it.
    void SetUp() override
    {
        AppStateFixture::SetUp();
        adoptUser();
        zoom = std::make_unique<ZoomSettings>(*defaults, 30ms);
        modelSettings = std::make_unique<ModelSettings>(*defaults);
        state->collaboration()->configure(convex.get(), userText);
        view = shownEditorScreen(*state, editorScreenOptions(*defaults, *zoom, *modelSettings));
    }

    // The view goes first, as it was built on the state and on the settings objects; the owner's
    // client goes before the base fixture takes the rest down.
    void TearDown() override
    {
        view.reset();
        ownerDevice.reset();
        AppStateFixture::TearDown();
    }

    CollaborationService &collaboration() { return *state->collaboration(); }
    MarkdownTextEditor &editor() { return *view->editor(); }

    /// The owner's own client, made once.
    BackendClient &ownerClient()
    {
        // otherDeviceOf leaves the new client in the fixture's otherDevice, and moving it out
        // empties that slot. A test that wants both clients must therefore finish with otherDevice
        // before the first call of ownerClient, or ask for it anew afterwards.
        if (!ownerDevice) {
            otherDeviceOf(ownerId);
            ownerDevice = std::move(otherDevice);
        }
        return *ownerDevice;
    }

    /// A document the owner has shared with the user at the permission, accepted and in the user's store.
    Document *sharedDocument(const QString &text, const QString &permission = QStringLiteral("write"))
    {
        // Each call makes a new id, so one test can share several documents. The steps depend on
        // each other: the document must be stored before the invitation, and the invitation
        // accepted before the document can be opened here.
        const QUuid id = Uuid::random();
        upsert(ownerClient(), id, QStringLiteral("Theirs"), text, 1);
        runTask(ownerClient().mutation(QStringLiteral("sharing:inviteCollaborator"),
                                       QJsonObject{{QStringLiteral("documentId"), Uuid::text(id)},
                                                   {QStringLiteral("email"), userText + QStringLiteral("@example.com")},
                                                   {QStringLiteral("permission"), permission}}));
        runTask(collaboration().acceptInvitation(Uuid::text(id)));
        return runTask(state->openSharedDocument(Uuid::text(id)));
    }

    /// The owner writes the document's text on the version stored now; gives the stored version.
    qint64 ownerWrites(const Document &document, const QString &text)
    {
        // The current version is read through the user's client and given as the base, so the
        // write counts as one on the latest text. The user must therefore still have access to the
        // document when this is called.
        const std::optional<SharedDocumentContent> stored =
            runTask(ConvexSharing::getSharedDocument(*convex, Uuid::text(document.id())));
        const QJsonValue version = runTask(ownerClient().mutationWithResult(
            updateShared, QJsonObject{{QStringLiteral("documentId"), Uuid::text(document.id())},
                                      {QStringLiteral("content"), text},
                                      {QStringLiteral("baseVersion"), stored ? double(stored->version) : 0.0}}));
        // JSON numbers are doubles, so the version goes out and comes back as one and is turned
        // into an integer here.
        return qint64(version.toDouble());
    }

    QString backendText(const Document &document)
    {
        const std::optional<SharedDocumentContent> shared =
            runTask(ConvexSharing::getSharedDocument(*convex, Uuid::text(document.id())));
        return shared ? shared->content : QStringLiteral("<none>");
    }

    // Sets an empty selection first, so nothing is overwritten, and handles pending events before
    // the keys are sent. Each character is a key click of its own, so a longer text makes several
    // edits.
    void typeAt(qint64 location, const QString &text)
    {
        editor().setSelectedRange(TextRange{location, 0});
        QCoreApplication::processEvents();
        QTest::keyClicks(editor().textView(), text);
    }

    PresenceIndicatorsBar *presenceBar() { return view->findChild<PresenceIndicatorsBar *>(); }
    // isVisibleTo asks whether the bar would show if the view did, so the answer does not depend
    // on the view's own window being visible.
    bool presenceBarShown() { return presenceBar()->isVisibleTo(view.get()); }

    std::unique_ptr<ZoomSettings> zoom;
    std::unique_ptr<ModelSettings> modelSettings;
    // Declared after the settings it refers to, so even without TearDown it would be destroyed
    // before them.
    std::unique_ptr<DocumentEditorView> view;
    std::unique_ptr<BackendClient> ownerDevice;
};
} // namespace

TEST_F(EditorCollaborationTest, ADocumentThatIsNotSharedIsSavedThroughTheUploadWithoutPresence)
{
    Document *document = storedDocument(QStringLiteral("Mine"), QStringLiteral("# Mine\ntext"));
    view->setDocument(document);
    settle();
    EXPECT_FALSE(collaboration().currentDocumentId());
    EXPECT_TRUE(view->collaboration()->sharedDocumentId().isEmpty());

    typeAt(view->text().size(), QStringLiteral("!"));

    // A single typed character moves the local version to 2 and puts the document among the
    // contents waiting for the upload, the road a shared text must not take.
    EXPECT_EQ(document->localVersion(), 2);
    EXPECT_TRUE(state->sync().pendingContent().contains(document->id()));
    EXPECT_FALSE(collaboration().hasPendingLocalChanges());
    EXPECT_FALSE(presenceBarShown());
    EXPECT_EQ(mutations.value(updateShared), 0);
}

TEST_F(EditorCollaborationTest, TheUsersEditsOfASharedTextGoToTheCollaborationServiceAndReachTheOthers)
{
    Document *document = sharedDocument(QStringLiteral("# Theirs\ntext"));
    view->setDocument(document);
    settle();
    ASSERT_EQ(collaboration().currentDocumentId(), Uuid::text(document->id()));
    typeAt(view->text().size(), QStringLiteral(" more"));

    // Checked right after typing, before any wait, as typing is a passing state.
    EXPECT_TRUE(collaboration().isCurrentlyTyping());
    EXPECT_TRUE(waitUntil([&] { return backendText(*document) == QStringLiteral("# Theirs\ntext more"); }));
    // Never both roads: the upload has nothing of it; the body file keeps it on this computer.
    EXPECT_FALSE(state->sync().pendingContent().contains(document->id()));
    // The document is at the version the backend stored the text under, nothing waits for an upload.
    EXPECT_TRUE(waitUntil([&] { return document->cloudVersion() == collaboration().lastKnownVersion(); }));
    // Equal versions mean that no local edit is left for the upload; a local version ahead of the
    // cloud's would mark one.
    EXPECT_EQ(document->localVersion(), document->cloudVersion());
    EXPECT_EQ(bodyFile(*document), QStringLiteral("# Theirs\ntext more"));
}

TEST_F(EditorCollaborationTest, SomeoneElsesTextEntersAsOneChangeKeepingTheCaretAndDroppingTheUndoHistory)
{
    Document *document = sharedDocument(QStringLiteral("# Theirs\nfirst\nsecond"));
    view->setDocument(document);
    settle();
    // Typing first gives the undo stack something to lose and makes the user's own send happen
    // before the owner writes.
    typeAt(view->text().size(), QStringLiteral("!"));
    ASSERT_TRUE(waitUntil([&] { return !collaboration().hasPendingLocalChanges(); }));
    // Counted only once the user's send is done; otherwise that send could land later and be taken
    // for an echo of the owner's text.
    const int sendsBefore = mutations.value(updateShared);
    // The caret stands in "second", after the owner's change.
    editor().setSelectedRange(TextRange{17, 2});
    QCoreApplication::processEvents();

    // The second line grows from "first" (5 characters) to "the first line" (14), so all that
    // follows moves by 9. The selection "co" in "second" goes from 17 to 26 and keeps its length
    // of 2.
    const QString theirs = QStringLiteral("# Theirs\nthe first line\nsecond!");
    const qint64 version = ownerWrites(*document, theirs);

    ASSERT_TRUE(waitUntil([&] { return view->text() == theirs; }));
    EXPECT_EQ(editor().textView()->selection(), (TextRange{26, 2}));
    EXPECT_EQ(view->selectedRange(), (TextRange{26, 2}));
    // The old undo steps were recorded against a text that is no longer there, so none may remain
    // once the other's text is in.
    EXPECT_EQ(editor().textView()->undoStack()->count(), 0);
    EXPECT_EQ(document->localVersion(), version);
    EXPECT_EQ(document->cloudVersion(), version);
    settle();
    // Waits longer than the service's send delay, so that a text wrongly sent back would have been
    // counted by now.
    waitUntil([] { return false; }, CollaborationService::contentSendDelay + 100ms);
    EXPECT_EQ(mutations.value(updateShared), sendsBefore + 1); // the owner's, not sent back
    EXPECT_FALSE(collaboration().hasPendingLocalChanges());
}

TEST_F(EditorCollaborationTest, TheFirstFetchReplacesAnOutdatedBodyAndSetsTheVersionsEvenForAnEqualText)
{
    const struct
    {
        const char *name;
        QString body;
    } cases[] = {{"outdated body", QStringLiteral("old text")},
                 {"empty body", QString()},
                 {"equal body", QStringLiteral("# Theirs\nnewer")}};
    // Each round shares a new document, so no body or version is carried over from the round
    // before.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Document *document = sharedDocument(QStringLiteral("# Theirs\ntext"));
        const qint64 version = ownerWrites(*document, QStringLiteral("# Theirs\nnewer"));
        // Written behind the screen's back, after the owner's newer text is stored, so that the
        // body on this computer differs from the backend's or, in the last case, matches it while
        // the versions still lag.
        DocumentStorage::shared().write(c.body, *document);
        // With both versions at 1 there is no unsent local edit, so the fetched text may replace
        // the body without a conflict copy.
        document->setLocalVersion(1);
        document->setCloudVersion(1);

        view->setDocument(document);
        // Waits for the version, not the text: in the equal case the text is right from the start,
        // and a wait for it would end before the fetch had done anything.
        ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == version; }));
        EXPECT_EQ(view->text(), QStringLiteral("# Theirs\nnewer"));
        EXPECT_EQ(document->localVersion(), version);
        // Text put in by the fetch must not pass for the user's typing, or it would be sent back
        // to the backend.
        EXPECT_FALSE(collaboration().isCurrentlyTyping());
        EXPECT_FALSE(collaboration().hasPendingLocalChanges());
        view->setDocument(nullptr);
    }
}

TEST_F(EditorCollaborationTest, AReadPermissionBlocksInputAndSendsNothing)
{
    Document *document = sharedDocument(QStringLiteral("# Theirs\ntext"), QStringLiteral("read"));
    view->setDocument(document);
    settle();

    // The keys go to the text view as in the other tests, so it is the view's read-only state that
    // has to stop them.
    typeAt(view->text().size(), QStringLiteral("!"));
    settle();

    EXPECT_TRUE(editor().textView()->isReadOnly());
    EXPECT_EQ(view->text(), QStringLiteral("# Theirs\ntext"));
    EXPECT_FALSE(collaboration().hasPendingLocalChanges());
    EXPECT_FALSE(collaboration().isCurrentlyTyping());
}

TEST_F(EditorCollaborationTest, SwitchingDocumentsMovesPresenceAndDropsLateTextOfTheOldOne)
{
    Document *first = sharedDocument(QStringLiteral("# First\ntext"));
    Document *second = sharedDocument(QStringLiteral("# Second\ntext"));
    view->setDocument(first);
    settle();

    view->setDocument(second);
    settle();
    EXPECT_EQ(collaboration().currentDocumentId(), Uuid::text(second->id()));
    // The first document is no longer shown, but the user still has access to it, so its change
    // could still reach a subscription left open.
    ownerWrites(*first, QStringLiteral("# First\nchanged"));
    settle();
    EXPECT_EQ(view->text(), QStringLiteral("# Second\ntext"));

    // A change to the shown document does arrive, which shows that the unchanged text above was
    // not just the result of updates having stopped altogether.
    const QString theirs = QStringLiteral("# Second\nchanged");
    ownerWrites(*second, theirs);
    EXPECT_TRUE(waitUntil([&] { return view->text() == theirs; }));

    view->setDocument(nullptr);
    EXPECT_FALSE(collaboration().currentDocumentId());
}

TEST_F(EditorCollaborationTest, ThePresenceBarShowsWhileSomeoneElseIsPresent)
{
    Document *document = sharedDocument(QStringLiteral("# Theirs\ntext"));
    view->setDocument(document);
    settle();
    // The user is present in the document by now, but the user's own presence must not bring up
    // the bar.
    EXPECT_FALSE(presenceBarShown());

    const QJsonObject args{{QStringLiteral("documentId"), Uuid::text(document->id())}};
    // The owner is present through this one heartbeat alone, without a screen of their own.
    runTask(ownerClient().mutation(QStringLiteral("presence:heartbeat"), args));
    ASSERT_TRUE(waitUntil([&] { return presenceBarShown(); }));
    EXPECT_EQ(presenceBar()->badges().size(), 1);
    // The badges lie 8 points inside the editor's top right corner; the bar's room for the typing ring lies
    // within those 8 points.
    const int ringRoom = PresenceIndicator::margin;
    // Takes the ring's margin off all four sides of the bar, which leaves the rectangle of the
    // badges themselves.
    const QRect badges = presenceBar()->geometry().adjusted(ringRoom, ringRoom, -ringRoom, -ringRoom);
    EXPECT_EQ(badges.top(), editor().geometry().top() + 8);
    EXPECT_EQ(badges.right(), editor().geometry().right() - 8);

    runTask(ownerClient().mutation(QStringLiteral("presence:leaveDocument"), args));
    EXPECT_TRUE(waitUntil([&] { return !presenceBarShown(); }));
}

TEST_F(EditorCollaborationTest, TextAddedAboveThePassageInViewLeavesThatPassageWhereItIs)
{
    QStringList lines;
    for (int line = 0; line < 200; ++line)
        lines.append(QStringLiteral("Line %1 of the shared text.").arg(line));
    const QString text = lines.join(u'\n');
    Document *document = sharedDocument(text);
    view->setDocument(document);
    settle();
    FolivoTextView &textView = *editor().textView();
    // A caret in the middle of the text lies after the inserted lines, so it has to move along
    // with the passage.
    const qint64 middle = text.indexOf(QStringLiteral("Line 100 "));
    editor().setSelectedRange(TextRange{middle, 0});
    settle();
    // Scrolled only after the caret is set and events have settled, so that bringing the caret
    // into view cannot undo the scroll position.
    textView.verticalScrollBar()->setValue(textView.verticalScrollBar()->maximum() / 2);
    // The character at the viewport's top left corner stands for the passage in view. Its position
    // and the 8 characters from there are compared again after the change.
    const int topBefore = textView.cursorForPosition(QPoint(0, 0)).position();
    const QString topLine = text.mid(topBefore, 8);

    ownerWrites(*document, QStringLiteral("Added first.\nAdded second.\n") + text);
    ASSERT_TRUE(waitUntil([&] { return view->text().startsWith(QStringLiteral("Added")); }));

    // The two added lines are 13 and 14 characters long with their line breaks, so every old
    // position moves by 27. A scroll bar left at its old value would show an earlier passage
    // instead.
    const int shift = int(QStringLiteral("Added first.\nAdded second.\n").size());
    EXPECT_EQ(textView.cursorForPosition(QPoint(0, 0)).position(), topBefore + shift);
    EXPECT_EQ(view->text().mid(textView.cursorForPosition(QPoint(0, 0)).position(), 8), topLine);
    EXPECT_EQ(view->selectedRange(), (TextRange{middle + shift, 0}));
}

TEST_F(EditorCollaborationTest, RemovedWhileTypingTheUserKeepsTheTextAsAConflictCopyAndIsTold)
{
    Document *document = sharedDocument(QStringLiteral("# Theirs\ntext"));
    view->setDocument(document);
    settle();
    // The access ends before the typing starts, and the test does not wait for the screen to
    // notice, so the keys still go into a document that can no longer be sent.
    runTask(ownerClient().mutation(QStringLiteral("sharing:removeCollaborator"),
                                   QJsonObject{{QStringLiteral("documentId"), Uuid::text(document->id())},
                                               {QStringLiteral("collaboratorUserId"), userText}}));

    typeAt(view->text().size(), QStringLiteral(" mine"));

    Document *copy = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Cleared on each poll, so that the pointer used below comes from the last listing and not
        // from an earlier one.
        copy = nullptr;
        for (Document *stored : storedDocuments()) {
            if (stored->title().startsWith(QStringLiteral("Theirs (conflict ")))
                copy = stored;
        }
        return copy != nullptr;
    }));
    EXPECT_EQ(bodyFile(*copy), QStringLiteral("# Theirs\ntext mine"));
    // The fixture's owner() is the signed-in user, not ownerId, who owns the shared document: the
    // copy belongs to the one who typed the text.
    EXPECT_EQ(copy->userId(), owner()); // the user's own
    const QLabel *notice = view->findChild<QLabel *>(QStringLiteral("syncNotice"));
    EXPECT_TRUE(notice->text().contains(copy->title()));
    EXPECT_FALSE(collaboration().hasPendingLocalChanges());
    // No longer shared with the user: the screen leaves the document's presence.
    EXPECT_TRUE(waitUntil([&] { return view->collaboration()->sharedDocumentId().isEmpty(); }));
}

// The user's text saved before the document was shared, not uploaded, meets a text the collaborator wrote since: no
// merge can be made without the text it was written on, so hers is kept whole in a copy she is told of, the screen
// takes his, and what she types next goes to the document's replica, never the upload.
TEST_F(EditorCollaborationTest, AnOwnersTextSavedBeforeSharingIsKeptWholeWhenAnotherWroteSince)
{
    const QString local = QStringLiteral("# Mine\nwritten here, not uploaded yet");
    // Local version 2 against cloud version 1 marks an edit not uploaded yet. The backend gets "#
    // Mine\ntext" below, so the local text exists on this computer alone.
    Document *document = storedDocument(QStringLiteral("Mine"), local, 2, 1);
    const QString documentId = Uuid::text(document->id());
    upsert(otherDeviceOf(userText), document->id(), QStringLiteral("Mine"), QStringLiteral("# Mine\ntext"), 1);
    // This invitation goes through otherDevice, here the user's own second client, and must come
    // before ownerClient() below, which takes over that slot.
    runTask(otherDevice->mutation(QStringLiteral("sharing:inviteCollaborator"),
                                  QJsonObject{{QStringLiteral("documentId"), documentId},
                                              {QStringLiteral("email"), ownerId + QStringLiteral("@example.com")},
                                              {QStringLiteral("permission"), QStringLiteral("write")}}));
    runTask(ownerClient().mutation(QStringLiteral("sharing:acceptInvitation"),
                                   QJsonObject{{QStringLiteral("documentId"), documentId}}));
    // The roles are turned round in this test: ownerId is the invited collaborator, and
    // ownerWrites writes as that person.
    ownerWrites(*document, QStringLiteral("# Mine\ntheirs"));
    view->setDocument(document);
    // Loaded while the document is already on the screen; afterwards the service knows the user as
    // its owner, which the next check needs.
    runTask(collaboration().loadSharedDocuments());
    ASSERT_TRUE(collaboration().isOwner(documentId));

    ASSERT_TRUE(waitUntil([&] { return view->text() == QStringLiteral("# Mine\ntheirs"); }))
        << view->text().toStdString();
    QList<Document *> copies;
    for (Document *stored : storedDocuments()) {
        if (stored->title().startsWith(QStringLiteral("Mine (conflict ")))
            copies.append(stored);
    }
    // Exactly one: the local text must be kept, but not once for each update that comes in.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(bodyFile(*copies.first()), local);
    EXPECT_TRUE(view->findChild<QLabel *>(QStringLiteral("syncNotice"))->text().contains(copies.first()->title()));
    // With the conflict settled, a further text from the collaborator simply enters the editor,
    // and the user's next edit builds on it.
    ownerWrites(*document, QStringLiteral("# Mine\ntheirs again"));
    ASSERT_TRUE(waitUntil([&] { return view->text() == QStringLiteral("# Mine\ntheirs again"); }));

    typeAt(view->text().size(), QStringLiteral("!"));
    EXPECT_TRUE(waitUntil([&] { return backendText(*document) == QStringLiteral("# Mine\ntheirs again!"); }))
        << backendText(*document).toStdString();
    EXPECT_EQ(document->localVersion(), document->cloudVersion());
    EXPECT_TRUE(state->sync().pendingContent().isEmpty());
}

TEST_F(EditorCollaborationTest, ATitleEditedOnTheScreenGoesWithTheSharedText)
{
    // The text has no level-one heading, so it names no title of its own that could compete with
    // the one typed in the field.
    Document *document = sharedDocument(QStringLiteral("no heading"));
    view->setDocument(document);
    settle();
    auto *field = view->findChild<QLineEdit *>();
    // Selecting everything makes the first key replace the old title instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Renamed"));

    EXPECT_TRUE(waitUntil([&] {
        const std::optional<SharedDocumentContent> shared =
            runTask(ConvexSharing::getSharedDocument(*convex, Uuid::text(document->id())));
        return shared && shared->title == QStringLiteral("Renamed");
    }));
}

TEST_F(EditorCollaborationTest, AtTheSessionsEndAWaitingSharedTextIsKeptWithItsBaseForTheUsersReturnAndNotSentMeanwhile)
{
    Document *document = sharedDocument(QStringLiteral("# Theirs\ntext"));
    view->setDocument(document);
    settle();
    typeAt(view->text().size(), QStringLiteral(" last words"));
    // The send is still waiting for its delay here; had it gone out already, the reset would have
    // nothing to keep.
    ASSERT_TRUE(collaboration().hasPendingLocalChanges());

    runTask(state->resetSession()); // as the sign-out does once the wait for the send is over

    EXPECT_FALSE(collaboration().hasPendingLocalChanges());
    // A kept base makes a conflict copy needless: with the text the edit started from, the edit
    // can still be brought together with the backend's text later.
    for (const Document *stored : storedDocuments())
        EXPECT_FALSE(stored->title().contains(QStringLiteral("(conflict "))) << stored->title().toStdString();
    EXPECT_EQ(bodyFile(*document), QStringLiteral("# Theirs\ntext last words"));
    // The bases are written in the background, so their writes must be finished before they are
    // looked up.
    SharedBases::finishWrites();
    const QList<SharedBases::Base> kept = SharedBases::find(owner());
    ASSERT_EQ(kept.size(), 1);
    // The base is the text as it was before the typing; the typed text itself is in the body file
    // checked above.
    EXPECT_EQ(kept.first().text, QStringLiteral("# Theirs\ntext"));
    // Runs past the send delay, so a send that had survived the reset would show up in the
    // backend's text.
    waitUntil([] { return false; }, CollaborationService::contentSendDelay + 100ms);
    EXPECT_EQ(backendText(*document), QStringLiteral("# Theirs\ntext"));
}

// A title past the backend's limit: the send ends with the text kept here and the user told on the screen, and is not
// tried again as it is; once the title is shortened in its field, the text goes out with it. A title past 1 MiB, the
// backend's limit, takes the screen and the backend a few seconds.
TEST_F(EditorCollaborationTest, ATitleTheBackendNeverTakesIsShownAndTheTextWaitsUntilItIsChanged)
{
    Document *document = sharedDocument(QStringLiteral("no heading"));
    view->setDocument(document);
    settle();
    // One character past 1 MiB, each taking one byte in UTF-8. It is set on the document itself;
    // the typing that follows is what starts the send.
    document->setTitle(QString(1024 * 1024 + 1, u'T'));
    typeAt(view->text().size(), QStringLiteral(" mine"));

    const QLabel *notice = view->findChild<QLabel *>(QStringLiteral("syncNotice"));
    ASSERT_TRUE(waitUntil([&] { return notice->text().contains(QStringLiteral("is larger than")); }))
        << notice->text().toStdString();
    // Past the first retry's pause: still told why, and the text is here alone.
    waitUntil([] { return false; }, CollaborationService::firstResendDelay + 300ms);
    EXPECT_TRUE(notice->text().contains(QStringLiteral("is larger than"))) << notice->text().toStdString();
    EXPECT_EQ(backendText(*document), QStringLiteral("no heading"));
    EXPECT_EQ(bodyFile(*document), QStringLiteral("no heading mine"));

    // Shortening the title is the only change made here, so it alone must set the waiting text
    // going again.
    auto *field = view->findChild<QLineEdit *>();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Short"));

    EXPECT_TRUE(waitUntil([&] { return backendText(*document) == QStringLiteral("no heading mine"); }))
        << backendText(*document).toStdString();
    // The refusal is stored on the document, so a send that succeeds has to clear it, or the
    // reason would outlive its cause.
    EXPECT_TRUE(document->syncRefusal().isEmpty());
}

// The owner's account is full: the collaborator's send is refused for it, and the screen says so in the backend's
// words, not as a text too large.
TEST_F(EditorCollaborationTest, ASendRefusedForTheOwnersFullAccountIsShownAsSuch)
{
    Document *document = sharedDocument(QStringLiteral("no heading"));
    view->setDocument(document);
    settle();
    UserQuotas quotas;
    // Set only after the document is stored and open. Its text has 10 bytes, and the typing below
    // brings it to 38, past the 20 allowed.
    quotas.documentBytes = 20;
    server->core().setUserQuotas(quotas);
    typeAt(view->text().size(), QStringLiteral(" and many more words of mine"));

    const QLabel *notice = view->findChild<QLabel *>(QStringLiteral("syncNotice"));
    ASSERT_TRUE(waitUntil([&] { return notice->text().contains(QStringLiteral("Storage limit reached")); }))
        << notice->text().toStdString();
    EXPECT_FALSE(notice->text().contains(QStringLiteral("Too large"))) << notice->text().toStdString();
    // The reason is kept on the document as well as shown in the notice, so both must carry the
    // backend's words.
    EXPECT_TRUE(document->syncRefusal().startsWith(QStringLiteral("Storage limit reached")));
    EXPECT_EQ(bodyFile(*document), QStringLiteral("no heading and many more words of mine"));
}

// The backend no longer takes the user's session (he signed out elsewhere): the screen of the shared document he types
// in asks him to sign in again, not only "Not sent yet", and his text stays here.
TEST_F(EditorCollaborationTest, ASharedTextRefusedForItsSessionAsksToSignInAgain)
{
    Document *document = sharedDocument(QStringLiteral("# Theirs\ntext"));
    // Only the update of shared content is refused, so opening the document and following it still
    // work and the failure shows up at the first send.
    const std::shared_ptr<ConvexService> signedOutElsewhere = makeRefusingGateway(
        QStringLiteral("local:"), *connector,
        [](const QString &name, const ConvexArguments &) { return name == updateShared; },
        std::make_exception_ptr(
            BackendClientError(QStringLiteral("The backend refused the session: the session has ended"))));
    // Swapped in after sharedDocument, whose invitation and opening need the ordinary client. The
    // service gets a bare pointer, so the gateway must live as long as it is configured.
    collaboration().configure(signedOutElsewhere.get(), userText);
    view->setDocument(document);
    settle();
    typeAt(view->text().size(), QStringLiteral(" mine"));

    const QLabel *notice = view->findChild<QLabel *>(QStringLiteral("syncNotice"));
    EXPECT_TRUE(waitUntil([&] { return notice->text().contains(QStringLiteral("sign in again")); }))
        << notice->text().toStdString();
    EXPECT_EQ(bodyFile(*document), QStringLiteral("# Theirs\ntext mine"));
    // The service must still hold the text as unsent, as a refused session says nothing against
    // the text itself.
    EXPECT_TRUE(collaboration().holdsUnsentText(Uuid::text(document->id())));
    // Puts the fixture's client back before the local gateway is destroyed at the end of the test;
    // the view still shows the document then, and TearDown has yet to run. The checks above are
    // EXPECTs, so a failed one does not skip this line.
    collaboration().configure(convex.get(), userText);
}
