#include "support/AppStateFixture.h"

#include "app/backend/ConvexSharing.h"
#include "app/backend/ConvexUsers.h"
#include "app/backend/DocumentResponses.h"
#include "app/collaboration/CollaborationService.h"
#include "app/state/RefusedSharedCopies.h"
#include "app/state/SharedBases.h"
#include "app/state/SyncManager.h"
#include "app/state/WaitingRecords.h"
#include "platform/backend/BackendClient.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreVfs.h"
#include "server/BackendServer.h"

#include <QJsonArray>

using namespace std::chrono_literals;

namespace {
const QString secondText = QStringLiteral("user_second");
const QString guestText = QStringLiteral("user_guest");

SignInUser signInUser(const QString &id)
{
    return SignInUser{id, id + QStringLiteral("@example.com"), std::nullopt};
}
} // namespace

/// Users sign in one after another on one installation, in one program and across restarts without a keyring: each
/// one's words end up once, in his own documents or the shared one, never under another account.
class UsersOfOneInstallationTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        state.reset();
        convex = makeGateway();
        state = makeShortState();
    }

    /// A backend connection whose shared sends and uploads fail while `cut` is set, as through a relay that cuts them.
    std::shared_ptr<ConvexService> makeGateway()
    {
        return makeRefusingGateway(
            QStringLiteral("local:"), *connector, [this](const QString &name, const ConvexArguments &arguments) {
                const bool upload = name == QStringLiteral("documents:upsertDocument");
                if (upload && arguments.value(QStringLiteral("id")) == ConvexValue(watched))
                    ++watchedUploads;
                return cut && (name == QStringLiteral("documents:updateSharedContent") || upload);
            });
    }

    std::unique_ptr<AppState> makeShortState()
    {
        AppStateOptions options{defaults.get(), uploadDebounce, 5s};
        options.signOutUploadWait = 100ms;
        options.storeRetryDelay = 50ms;
        auto made = std::make_unique<AppState>(context(), *convex, options);
        made->sync().setRetryDelays(20ms, 20ms);
        return made;
    }

    /// Ends the program as a quit does (the waiting shared texts kept for the next start) and starts it again over
    /// the same store file and folders; nobody is signed in then (no keyring).
    void quitAndStart()
    {
        runTask(state->sync().flushUploads());
        state->keepWaitingSharedTextForNextStart();
        state.reset();
        waitUntil([] { return false; }, 10ms);
        convex.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        container.reset();
        container = std::make_unique<ModelContainer>(QDir(dataDir()).filePath(QStringLiteral("test.store")),
                                                     QList<EntitySchema>{Document::schema(), Folder::schema()});
        convex = makeGateway();
        state = makeShortState();
    }

    /// Signs the user in through the sign-in client, as the sign-in screen does, and lets the program take him.
    void signIn(const QString &userId)
    {
        signInClient(userId);
        runTask(state->handleSignIn(signInUser(userId)));
    }

    /// The owner's document with the text, uploaded, shared with the guest for writing; its id.
    QUuid sharedWithGuest(const QString &text)
    {
        Document *document = state->createDocument(QStringLiteral("Plan"), text);
        EXPECT_TRUE(waitUntil([&] { return document->cloudVersion() == 1; }));
        sharedWithGuest(document->id());
        return document->id();
    }

    /// Shares the owner's document with the guest for writing, through the sharing service.
    void sharedWithGuest(const QUuid &id)
    {
        BackendClient &guest = otherDeviceOf(guestText);
        runTask(guest.mutation(QStringLiteral("users:ensureUser"),
                               QJsonObject{{QStringLiteral("clerkId"), guestText},
                                           {QStringLiteral("email"), guestText + QStringLiteral("@example.com")}}));
        runTask(state->collaboration()->inviteCollaborator(Uuid::text(id), guestText + QStringLiteral("@example.com"),
                                                           DocumentPermission::write));
        runTask(guest.mutation(QStringLiteral("sharing:acceptInvitation"),
                               QJsonObject{{QStringLiteral("documentId"), Uuid::text(id)}}));
        runTask(state->collaboration()->loadSharedDocuments());
    }

    /// Writes the text into the shared document by the guest's own device.
    void writeAsGuest(const QUuid &id, const QString &text, qint64 baseVersion)
    {
        runTask(otherDeviceOf(guestText).mutationWithResult(
            QStringLiteral("documents:updateSharedContent"),
            QJsonObject{{QStringLiteral("documentId"), Uuid::text(id)},
                        {QStringLiteral("content"), text},
                        {QStringLiteral("baseVersion"), double(baseVersion)}}));
    }

    /// The texts of the user's own documents on the backend, by id text.
    QHash<QString, QString> backendTexts(const QString &userId)
    {
        const QJsonValue listed = runTask(
            server->core().call(Identity{userId}, FunctionKind::query, QStringLiteral("documents:getDocuments"), {}));
        QHash<QString, QString> texts;
        for (const QJsonValue &record : listed.toArray())
            texts.insert(record[QStringLiteral("swiftDataId")].toString(),
                         record[QStringLiteral("content")].toString());
        return texts;
    }

    /// How often the word stands in the user's own documents on the backend.
    int countOf(const QString &word, const QString &userId)
    {
        int count = 0;
        for (const QString &text : backendTexts(userId))
            count += int(text.count(word));
        return count;
    }

    bool cut = false;
    /// The document whose uploads are counted (their attempts, cut or not).
    QString watched;
    int watchedUploads = 0;

    /// The owner signs in, shares a document with the guest and types "ownerword" into it while nothing reaches the
    /// backend: the word waits in the document's replica.
    void ownerWordWaitsInASharedDocument(QUuid &id)
    {
        signIn(userText);
        id = sharedWithGuest(QStringLiteral("One.\n\nTwo."));
        Document *document = storedDocument(id);
        ASSERT_TRUE(document);
        cut = true;
        state->saveEdit(*document, QStringLiteral("One ownerword.\n\nTwo."), QStringLiteral("One.\n\nTwo."));
        ASSERT_TRUE(waitUntil([&] { return state->collaboration()->hasPendingLocalChanges(); }));
    }
};

// The owner types into her shared document while its sends get no answer and signs out at once; another user signs
// in on the same program, and the owner comes back later. Her words reach the shared document once, merged with the
// guest's, and no copy of them is made, least of all in the other user's account.
TEST_F(UsersOfOneInstallationTest, aSharedTextWaitingAtSignOutIsSentAtTheOwnersReturnAndNeverUnderTheNextUser)
{
    QUuid id;
    ASSERT_NO_FATAL_FAILURE(ownerWordWaitsInASharedDocument(id));

    runTask(state->signOut());
    cut = false;
    writeAsGuest(id, QStringLiteral("One.\n\nTwo guestword."), 1);
    signInClient(secondText);
    waitUntil([] { return false; }, 100ms); // the program takes the new user a moment after the sign-in screen
    runTask(state->handleSignIn(signInUser(secondText)));
    waitUntil([] { return false; }, 100ms);

    EXPECT_EQ(countOf(QStringLiteral("ownerword"), secondText), 0);
    for (const Document *listed : state->documents())
        EXPECT_FALSE(listed->title().contains(QStringLiteral("Plan"))) << listed->title().toStdString();

    runTask(state->signOut());
    signIn(userText);

    EXPECT_TRUE(waitUntil([&] {
        const QString text = backendTexts(userText).value(Uuid::text(id));
        return text.contains(QStringLiteral("ownerword")) && text.contains(QStringLiteral("guestword"));
    })) << backendTexts(userText).value(Uuid::text(id)).toStdString();
    EXPECT_EQ(countOf(QStringLiteral("ownerword"), userText), 1);
    EXPECT_EQ(countOf(QStringLiteral("ownerword"), secondText), 0);
    for (const Document *stored : storedDocuments())
        EXPECT_FALSE(stored->title().contains(QStringLiteral("(conflict "))) << stored->title().toStdString();
}

// The owner types in her shared document offline and quits; without a keyring every start shows the sign-in screen,
// and another user signs in first. Her kept text waits for her, and her next sign-in sends and merges it.
TEST_F(UsersOfOneInstallationTest, aSharedTextKeptAtQuitOutlivesAnotherUsersSignInAndIsSentAtTheOwnersReturn)
{
    QUuid id;
    ASSERT_NO_FATAL_FAILURE(ownerWordWaitsInASharedDocument(id));

    quitAndStart();
    cut = false;
    writeAsGuest(id, QStringLiteral("One.\n\nTwo guestword."), 1);
    signIn(secondText);
    quitAndStart();
    signIn(userText);

    EXPECT_TRUE(waitUntil([&] {
        const QString text = backendTexts(userText).value(Uuid::text(id));
        return text.contains(QStringLiteral("ownerword")) && text.contains(QStringLiteral("guestword"));
    })) << backendTexts(userText).value(Uuid::text(id)).toStdString();
    EXPECT_EQ(countOf(QStringLiteral("ownerword"), userText), 1);
    EXPECT_EQ(countOf(QStringLiteral("ownerword"), secondText), 0);
}

// A collaborator types in a document shared with him while his sends get no answer, and quits; its owner signs in
// on the same installation next, and her list brings her own record of that document. Neither record takes the
// other's place or body file: the collaborator's words reach the document at his return, and the owner's view never
// holds them before. When his record cannot be kept aside, it stays where it is and hers waits.
TEST_F(UsersOfOneInstallationTest, aCollaboratorsKeptTextSurvivesTheOwnersSignInOnTheSameInstallation)
{
    struct Row
    {
        const char *name;
        bool asideBlocked; // nothing can be made where records are kept aside
        QString word;
    } rows[] = {{"kept aside", false, QStringLiteral("guestwordone")},
                {"no room to keep it aside", true, QStringLiteral("guestwordtwo")}};
    const QString ownerText = QStringLiteral("user_owner");
    const QString waiting = QDir(dataDir()).filePath(QStringLiteral("Waiting"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        signIn(userText);
        const QString documentId =
            sharedBy(ownerText, QStringLiteral("Plan"), QStringLiteral("One.\n\nTwo."), QStringLiteral("write"));
        runTask(state->collaboration()->loadSharedDocuments());
        Document *copy = runTask(state->openSharedDocument(documentId));
        ASSERT_TRUE(copy);
        const QString typed = QStringLiteral("One.\n\nTwo ") + row.word + QLatin1Char('.');
        cut = true;
        state->saveEdit(*copy, typed, QStringLiteral("One.\n\nTwo."));
        ASSERT_TRUE(waitUntil([&] { return state->collaboration()->hasPendingLocalChanges(); }));
        quitAndStart();
        cut = false;
        if (row.asideBlocked) {
            QDir(waiting).removeRecursively();
            QFile blocker(waiting);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }

        signIn(ownerText);
        const QUuid id = *Uuid::parse(documentId);
        const QUuid expectedUser = deterministicUUID(row.asideBlocked ? userText : ownerText);
        const QString expectedBody = row.asideBlocked ? typed : QStringLiteral("One.\n\nTwo.");
        EXPECT_TRUE(waitUntil([&] {
            const Document *stored = storedDocument(id);
            return stored && stored->userId() == expectedUser && bodyFile(*stored) == expectedBody;
        }));
        QFile::remove(waiting);
        quitAndStart();
        signIn(userText);

        EXPECT_TRUE(waitUntil([&] { return backendTexts(ownerText).value(documentId).contains(row.word); }))
            << backendTexts(ownerText).value(documentId).toStdString();
        waitUntil([] { return false; }, 300ms); // the retries of anything else that went up
        EXPECT_EQ(countOf(row.word, ownerText), 1);
        EXPECT_EQ(countOf(row.word, userText), 0);
        for (const Document *stored : storedDocuments())
            EXPECT_FALSE(stored->title().contains(QStringLiteral("(conflict "))) << stored->title().toStdString();
        quitAndStart();
    }
}

// A new document's upload waits until the store holds its record: a crash in between would leave the backend a
// document this device no longer lists, whose typed text the next list would take for another device's.
TEST_F(UsersOfOneInstallationTest, aNewDocumentGoesUpOnlyOnceItsRecordIsInTheStore)
{
    signIn(userText);
    StoreVfs::setSyncHook([] { return false; }); // every commit of the store fails
    Document *document = state->createDocument(QStringLiteral("Fresh"), QStringLiteral("# Fresh\nfreshword"));
    ASSERT_TRUE(document);
    const QString id = Uuid::text(document->id());

    waitUntil([] { return false; }, 200ms);
    const bool uploadedUnrecorded = backendTexts(userText).contains(id);
    document->content = QStringLiteral("# Fresh\nfreshword typedword");
    state->sync().save(document, document->content); // typed while the first upload waits
    waitUntil([] { return false; }, 50ms);
    StoreVfs::setSyncHook(nullptr);
    EXPECT_FALSE(uploadedUnrecorded);
    runTask(state->sync().flushUploads());
    EXPECT_TRUE(waitUntil([&] {
        return backendTexts(userText).value(id) == document->content
               && document->cloudVersion() == document->localVersion();
    })) << backendTexts(userText).value(id).toStdString();
}

// The program ends while the store cannot commit, right after a new document: its body file is there, its record is
// not. The next sign-in of the user who wrote it lists it again and it goes up; when another user signs in first,
// it is kept aside for its writer, out of the other's list and account. A body file this installation did not note
// as new (another installation of the same user of the computer may share the Documents folder) is left alone.
TEST_F(UsersOfOneInstallationTest, aNewBodyWhoseRecordWasLostIsListedForTheUserWhoWroteIt)
{
    struct Row
    {
        const char *name;
        QString nextUser;
    } rows[] = {{"the same user next", userText}, {"another user first", secondText}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        signIn(userText);
        const QString word =
            QStringLiteral("lostrowword") + QString::fromLatin1(row.name).section(QLatin1Char(' '), 0, 0);
        const QString title = QStringLiteral("Lost ") + QString::fromLatin1(row.name);
        StoreVfs::setSyncHook([] { return false; });
        ASSERT_TRUE(state->createDocument(title, QStringLiteral("# %1\n%2").arg(title, word)));
        const QUuid foreign = Uuid::random();
        QFile elsewhere(Document::fileURLFor(foreign).toLocalFile());
        ASSERT_TRUE(elsewhere.open(QIODevice::WriteOnly));
        elsewhere.write("# Another installation's\nforeignword");
        elsewhere.close();
        quitAndStart();
        StoreVfs::setSyncHook(nullptr);
        EXPECT_EQ(countOf(word, userText), 0);

        signIn(row.nextUser);
        if (row.nextUser != userText) {
            waitUntil([] { return false; }, 100ms);
            EXPECT_EQ(countOf(word, row.nextUser), 0);
            EXPECT_FALSE(listed(title));
            quitAndStart();
            signIn(userText);
        }

        EXPECT_TRUE(listed(title));
        EXPECT_TRUE(waitUntil([&] { return countOf(word, userText) == 1; }));
        EXPECT_EQ(countOf(word, secondText), 0);
        EXPECT_FALSE(storedDocument(foreign));
        EXPECT_EQ(countOf(QStringLiteral("foreignword"), userText), 0);
        quitAndStart();
    }
}

// A body left in the Documents folder by a record kept aside for another user (the sign-in that kept it aside
// stopped before the body left) is his: no other user's sign-in lists it, and his own takes his record back over
// it.
TEST_F(UsersOfOneInstallationTest, theBodyOfARecordKeptAsideIsNeverListedForAnotherUser)
{
    const Document kept(Uuid::random(), deterministicUUID(secondText), QStringLiteral("Theirs"), QStringLiteral("/"),
                        QUuid(), 1, std::nullopt);
    const QString text = QStringLiteral("# Theirs\nkeptword");
    ASSERT_TRUE(WaitingRecords::keep(kept, text));
    QFile body(kept.fileURL().toLocalFile());
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    body.write(text.toUtf8());
    body.close();

    signIn(userText);
    EXPECT_FALSE(listed(QStringLiteral("Theirs")));
    EXPECT_FALSE(storedDocument(kept.id()));
    quitAndStart();
    signIn(secondText);

    EXPECT_TRUE(listed(QStringLiteral("Theirs")));
    EXPECT_TRUE(waitUntil([&] { return countOf(QStringLiteral("keptword"), secondText) == 1; }));
    EXPECT_EQ(countOf(QStringLiteral("keptword"), userText), 0);
}

TEST_F(UsersOfOneInstallationTest, aBodyEditedOnTheDiskBetweenSessionsOutlivesAnotherUsersSignIn)
{
    signIn(userText);
    Document *document = state->createDocument(QStringLiteral("Mine"), QStringLiteral("# Mine\nfirstword"));
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == 1; }));
    const QString path = document->fileURL().toLocalFile();
    quitAndStart();
    // Edited in another program while nobody is signed in: the record still says the backend holds it all.
    QFile body(path);
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    body.write("# Mine\nfirstword diskword");
    body.close();

    signIn(secondText);
    EXPECT_FALSE(listed(QStringLiteral("Mine")));
    quitAndStart();
    signIn(userText);

    EXPECT_TRUE(listed(QStringLiteral("Mine")));
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    EXPECT_TRUE(body.readAll().contains("diskword")) << "the edit waits in the owner's body file";
    EXPECT_EQ(countOf(QStringLiteral("diskword"), secondText), 0);
}

// A removed collaborator's words go into one copy, linked from the shared document. A copy he deleted since takes
// nothing more: its link goes at his next sign-in, while the link of a copy he kept stays.
TEST_F(UsersOfOneInstallationTest, aLinkToACopyTheUserDeletedGoesAtHisNextSignIn)
{
    signIn(userText);
    Document *kept = state->createDocument(QStringLiteral("Kept copy"), QStringLiteral("keptword"));
    Document *deleted = state->createDocument(QStringLiteral("Deleted copy"), QStringLiteral("deletedword"));
    const QString keptFor = Uuid::text(Uuid::random());
    const QString deletedFor = Uuid::text(Uuid::random());
    ASSERT_TRUE(RefusedSharedCopies::keep(owner(), keptFor, {kept->id(), RefusedSharedCopies::digestOf("keptword")}));
    ASSERT_TRUE(
        RefusedSharedCopies::keep(owner(), deletedFor, {deleted->id(), RefusedSharedCopies::digestOf("deletedword")}));
    state->deleteDocuments({deleted->id()});
    quitAndStart();

    signIn(userText);

    EXPECT_TRUE(RefusedSharedCopies::find(owner(), keptFor));
    EXPECT_FALSE(RefusedSharedCopies::find(owner(), deletedFor));
}

namespace {
struct SavedBeforeSharing
{
    const char *name;
    bool guestWritesMeanwhile;
    bool restartBeforeOnline;
};

void PrintTo(const SavedBeforeSharing &row, std::ostream *out)
{
    *out << row.name;
}
} // namespace

class TextSavedBeforeSharingTest : public UsersOfOneInstallationTest,
                                   public ::testing::WithParamInterface<SavedBeforeSharing>
{
};

// The owner writes in her document while nothing reaches the backend, then shares it: her text still waits for its
// upload. Once the backend is reached it goes out through the document's replica, never as an upload. With the
// backend still at the version she wrote on, it lands as one version and no copy; when the guest wrote meanwhile,
// his text stays the document's and hers is kept whole in a copy she is told of. The same after a restart.
TEST_P(TextSavedBeforeSharingTest, goesOutThroughTheReplicaAndLosesNoWord)
{
    const SavedBeforeSharing row = GetParam();
    QStringList notices;
    const auto listen = [&] {
        QObject::connect(state.get(), &AppState::conflictCopyMade,
                         [&](const QString &, const QString &, const QString &notice) { notices.append(notice); });
    };
    listen();
    signIn(userText);
    Document *document = state->createDocument(QStringLiteral("Plan"), QStringLiteral("One.\n\nTwo."));
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == 1; }));
    const QUuid id = document->id();
    const QString ownersText = QStringLiteral("One ownerword.\n\nTwo.");
    const QString guestsText = QStringLiteral("One.\n\nTwo guestword.");
    cut = true;
    state->saveEdit(*document, ownersText);
    ASSERT_TRUE(waitUntil([&] { return document->localVersion() == 2 && bodyFile(*document) == ownersText; }));
    watched = Uuid::text(id);
    sharedWithGuest(id);
    watchedUploads = 0;
    if (row.restartBeforeOnline) {
        quitAndStart();
        listen();
    }
    if (row.guestWritesMeanwhile)
        writeAsGuest(id, guestsText, 1);

    cut = false;
    if (row.restartBeforeOnline)
        signIn(userText);
    else
        announceBackendConnected(*convex);

    // With the guest's text at a later version, hers is merged where the replica knows the text she wrote on, and
    // kept whole in a copy where it does not: which one depends on whether the backend's text at her version
    // reached the replica first. Either way every word stands once and she is told of any copy.
    const QString merged = QStringLiteral("One ownerword.\n\nTwo guestword.");
    const auto agreed = [&] {
        const QString backend = backendTexts(userText).value(watched);
        const Document *stored = storedDocument(id);
        const bool landed =
            row.guestWritesMeanwhile ? (backend == guestsText || backend == merged) : backend == ownersText;
        return landed && stored && bodyFile(*stored) == backend && stored->localVersion() == stored->cloudVersion();
    };
    EXPECT_TRUE(waitUntil(agreed)) << backendTexts(userText).value(watched).toStdString();
    waitUntil([] { return false; }, 100ms); // the retries of anything else that went up
    EXPECT_EQ(watchedUploads, 0);
    const bool wasMerged = backendTexts(userText).value(watched) == merged;
    EXPECT_EQ(runTask(ConvexSharing::getSharedDocument(*convex, watched))->version, wasMerged ? 3 : 2);
    QStringList copies;
    for (const Document *stored : storedDocuments()) {
        if (stored->title().contains(QStringLiteral("(conflict ")))
            copies.append(bodyFile(*stored).value_or(QString()));
    }
    EXPECT_EQ(copies, row.guestWritesMeanwhile && !wasMerged ? QStringList{ownersText} : QStringList{});
    EXPECT_EQ(countOf(QStringLiteral("ownerword"), userText), 1);
    EXPECT_EQ(countOf(QStringLiteral("guestword"), userText), row.guestWritesMeanwhile ? 1 : 0);
    EXPECT_EQ(notices.size(), copies.size());
}

INSTANTIATE_TEST_SUITE_P(Rows, TextSavedBeforeSharingTest,
                         ::testing::Values(SavedBeforeSharing{"backend unchanged", false, false},
                                           SavedBeforeSharing{"guest wrote meanwhile", true, false},
                                           SavedBeforeSharing{"backend unchanged, after a restart", false, true},
                                           SavedBeforeSharing{"guest wrote meanwhile, after a restart", true, true}),
                         [](const ::testing::TestParamInfo<SavedBeforeSharing> &info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.remove(QLatin1Char(' ')).remove(QLatin1Char(','));
                             return name.toStdString();
                         });
