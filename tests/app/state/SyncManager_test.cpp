/*
 * Follows a text through SyncManager with real files and an embedded backend: a save raises the
 * document's localVersion and holds the text as pending, the body file is written, and after the
 * debounce an upload sends the text and brings cloudVersion up to the version sent. The fixture
 * counts the upserts the backend commits and can run a hook inside one, which places a save in the
 * middle of an upload. Further tests cover retries, refusals, owners and the deletions kept in the
 * settings. The sign-in client and the disk's sync call are shared by the whole process, so
 * whatever sets them also has to put them back.
 */
#include "app/backend/ConvexDocuments.h"
#include "app/state/SyncManager.h"

#include "Models/Document.h"
#include "app/backend/support/TestGateway.h"
#include "app/state/DocumentBody.h"
#include "app/state/DocumentStorage.h"
#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "platform/Uuid.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "server/BackendServer.h"

#include "support/RunTask.h"
#include "support/SmallFilesystem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>
#include <utility>

using namespace std::chrono_literals;

namespace {
const QString userId = QStringLiteral("user_a");
const QString upsertName = QStringLiteral("documents:upsertDocument");

// The coroutine holds a bare pointer, so the server must outlive it; the fixture clears the token
// source before it destroys the server.
QCoro::Task<std::optional<QString>> mintToken(BackendServer *server)
{
    co_return std::optional<QString>(server->issueSessionToken(userId, QStringLiteral("a@example.com")));
}

std::unique_ptr<Document> newDocument(const QString &title)
{
    // The document has no owner and starts at localVersion 1 with cloudVersion 0, so it counts as
    // unsent and its first save makes it version 2.
    return std::make_unique<Document>(Uuid::random(), QUuid(), title, QString(), QUuid(), 1, std::nullopt);
}

/// A disk whose flushes take a while, so that a write still runs when the next saves come.
int slowSync(int descriptor)
{
    std::this_thread::sleep_for(30ms);
    return ::fsync(descriptor);
}

/// The slow disk for as long as it lives.
struct SlowDisk
{
    SlowDisk() { DurableFile::setSyncCall(&slowSync); }
    // The call is set for the process, so without this every later test would go on with the slow
    // flush.
    ~SlowDisk() { DurableFile::setSyncCall(nullptr); }
};

QString bodyOnDisk(const Document &document)
{
    QFile file(document.fileURL().toLocalFile());
    // A missing file gives a marker instead of an empty string, which lets a test tell a body that
    // was not written from one written empty.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<no file>");
    return QString::fromUtf8(file.readAll());
}
} // namespace

/// A manager with a short debounce over a real embedded backend, signed in as user_a.
class SyncManagerTest : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        // Each object is built on the ones before it: the connector points to the server, the
        // gateway uses the connector, and the manager works through the gateway and the settings.
        // TearDown therefore takes the manager down first and the server last.
        server = std::make_unique<BackendServer>(QDir(dataDir()).filePath(QStringLiteral("backend")));
        connector = std::make_unique<DefaultBackendConnector>(server.get());
        service = makeTestGateway(QStringLiteral("local:"), *connector);
        defaults = std::make_unique<UserDefaults>(QDir(dataDir()).filePath(QStringLiteral("settings.ini")));
        manager = std::make_unique<SyncManager>(*service, *defaults, 10ms);
        // Counting in the backend means that an upload which fails before it gets there does not
        // add to the number.
        QObject::connect(&server->core(), &BackendCore::mutated, &server->core(), [this](const QString &name) {
            if (name != upsertName)
                return;
            ++uploads;
            // The hook is emptied before it is called. A hook that saves causes another upload,
            // and if it were still set it would run again for that one and save without end.
            if (duringUpload)
                std::exchange(duringUpload, nullptr)();
        });
        SignInClient &signIn = SignInClient::shared();
        BackendServer *backend = server.get();
        signIn.setTokenSource([backend](const QString &) { return mintToken(backend); });
        signIn.setLoaded(true);
        signIn.completeSignIn(SignInUser{userId, QStringLiteral("a@example.com"), std::nullopt},
                              SignInSession{QStringLiteral("session_a")});
    }

    void TearDown() override
    {
        // Lets running uploads finish while the objects they use still exist. The result is
        // ignored, so a text that stays pending costs five seconds here but does not fail the
        // test.
        waitUntil([this] { return manager->pendingContent().isEmpty(); }, 5s);
        manager.reset();
        SignInClient &signIn = SignInClient::shared();
        signIn.signOut();
        // The source holds a pointer to the server, so it has to be cleared before the server
        // goes.
        signIn.setTokenSource({});
        signIn.setLoaded(false);
        service.reset();
        connector.reset();
        server.reset();
        TempFoldersTest::TearDown();
    }

    void signOut()
    {
        SignInClient::shared().signOut();
        SignInClient::shared().setLoaded(false);
    }

    // True once no text is pending, false if that takes too long. It does not prove an upload: the
    // signed-out test settles with cloudVersion still 0, so tests that need the text on the
    // backend check that separately.
    bool settled()
    {
        return waitUntil([this] { return manager->pendingContent().isEmpty(); });
    }

    // Asks through the gateway as the signed-in user, so a test that has signed out must sign in
    // again before it calls this. The id is compared in its text form, the form the backend keeps.
    std::optional<DocumentResponse> backendCopy(const Document &document)
    {
        for (const DocumentResponse &response : runTask(ConvexDocuments::getDocuments(*service)))
            if (response.swiftDataId == Uuid::text(document.id()))
                return response;
        return std::nullopt;
    }

    int backendDocumentCount() { return int(runTask(ConvexDocuments::getDocuments(*service)).size()); }

    LogCapture log;
    std::unique_ptr<BackendServer> server;
    std::unique_ptr<DefaultBackendConnector> connector;
    std::shared_ptr<ConvexService> service;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SyncManager> manager;
    int uploads = 0;
    /// Runs once, as the backend commits the next upload (while the uploader still waits for the answer).
    std::function<void()> duringUpload;
};

TEST_F(SyncManagerTest, aSaveMarksTheDocumentChangedAndItsBodyReadsAtOnceAndIsWritten)
{
    ManualClock clock;
    ScopedClock scopedClock(clock);
    auto document = newDocument(QStringLiteral("Notes"));
    // The clock moves a minute after the document was made and then stands still, so updatedAt can
    // equal clock.now() only if the save set it.
    clock.advance(60'000);
    int pendingSignals = 0;
    QObject::connect(manager.get(), &SyncManager::pendingContentChanged, [&] { ++pendingSignals; });

    // The text has letters outside ASCII, so the comparison with the file also checks that the
    // body is written as UTF-8.
    manager->save(document.get(), QStringLiteral("Grüße"));

    EXPECT_EQ(document->updatedAt(), clock.now());
    EXPECT_EQ(document->localVersion(), 2);
    // Nothing has waited for the disk yet: a reader must get the new text even while its write is
    // still under way.
    EXPECT_EQ(readDocumentBody(*document), QStringLiteral("Grüße"));
    EXPECT_TRUE(waitUntil([&] { return bodyOnDisk(*document) == QStringLiteral("Grüße"); }));
    EXPECT_EQ(manager->pendingContent().value(document->id()), QStringLiteral("Grüße"));
    EXPECT_EQ(pendingSignals, 1);
    // The slot counts into a local variable and has no context object to end the connection, so it
    // must be cut before the variable goes; the upload below still changes the pending content.
    QObject::disconnect(manager.get(), &SyncManager::pendingContentChanged, nullptr, nullptr);
    ASSERT_TRUE(settled()); // the upload it started ends before the test does
}

TEST_F(SyncManagerTest, aBurstOfSavesUploadsOnlyTheLastTextOnce)
{
    auto document = newDocument(QStringLiteral("Burst"));
    // No events run between the saves, so all three fall within one debounce. Each raises
    // localVersion by one, 1 + 3 = 4, and the single upload carries version 4, so the backend goes
    // straight to 4 without seeing 2 or 3.
    for (const char *text : {"A", "AB", "ABC"})
        manager->save(document.get(), QString::fromLatin1(text));

    ASSERT_TRUE(settled());
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(bodyOnDisk(*document), QStringLiteral("ABC"));
    EXPECT_EQ(document->localVersion(), 4);
    EXPECT_EQ(document->cloudVersion(), 4);
    const std::optional<DocumentResponse> copy = backendCopy(*document);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->content, QStringLiteral("ABC"));
    EXPECT_EQ(copy->version, 4);
}

TEST_F(SyncManagerTest, savesOfTwoDocumentsUploadEachWithItsOwnText)
{
    auto first = newDocument(QStringLiteral("First"));
    auto second = newDocument(QStringLiteral("Second"));
    // Both saves fall within the same 10 ms. If the documents shared one wait, the second save
    // would push out the first and only one upload would be counted.
    manager->save(first.get(), QStringLiteral("one"));
    manager->save(second.get(), QStringLiteral("two"));

    ASSERT_TRUE(settled());
    EXPECT_EQ(uploads, 2);
    for (const auto &[document, text] : {std::pair{first.get(), "one"}, std::pair{second.get(), "two"}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(document->cloudVersion(), 2);
        const std::optional<DocumentResponse> copy = backendCopy(*document);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->content, QString::fromLatin1(text));
    }
}

TEST_F(SyncManagerTest, aSaveDuringAnUploadStaysPendingAndGoesUpAfterIt)
{
    auto document = newDocument(QStringLiteral("Race"));
    QList<std::pair<qint64, QString>> atEachConfirmation; // cloudVersion and the pending text
    // Looks at the pending text at the very moment of a confirmation, which is when the answer to
    // the first upload could wrongly drop the text of the second save.
    QObject::connect(document.get(), &Document::cloudVersionChanged, [&] {
        atEachConfirmation.append({document->cloudVersion(), manager->pendingContent().value(document->id())});
    });
    // Runs after the backend has taken "first" but before the manager hears of it, so the new save
    // meets an upload in flight.
    duringUpload = [&] { manager->save(document.get(), QStringLiteral("second")); };

    manager->save(document.get(), QStringLiteral("first"));

    ASSERT_TRUE(settled());
    // The first save makes version 2 and the hook's save version 3. The first answer confirms only
    // the 2 that was sent, with "second" still pending; the next upload then confirms 3. The text
    // is still there at that point because it is dropped after cloudVersion changes.
    const QList<std::pair<qint64, QString>> expected{{2, QStringLiteral("second")}, {3, QStringLiteral("second")}};
    EXPECT_EQ(atEachConfirmation, expected);
    EXPECT_EQ(uploads, 2);
    const std::optional<DocumentResponse> copy = backendCopy(*document);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->content, QStringLiteral("second"));
    EXPECT_EQ(copy->version, 3);
}

TEST_F(SyncManagerTest, anUploadWhileSignedOutIsLoggedAndLeavesTheCountersAlone)
{
    signOut();
    auto document = newDocument(QStringLiteral("Offline"));

    manager->save(document.get(), QStringLiteral("kept locally"));

    // The log is where this failure shows. The line must also give a reason after its prefix,
    // which the size check below asks for.
    ASSERT_TRUE(waitUntil([&] { return !log.lines().filter(QStringLiteral("Cloud sync failed: ")).isEmpty(); }));
    const QString line = log.lines().filter(QStringLiteral("Cloud sync failed: ")).first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("Cloud sync failed: ")));
    EXPECT_GT(line.size(), QStringLiteral("Cloud sync failed: ").size());
    // The pending text is let go although nothing went up. The body file still has it, and
    // localVersion 2 against cloudVersion 0 keeps the document marked as unsent.
    ASSERT_TRUE(settled());
    EXPECT_EQ(document->localVersion(), 2);
    EXPECT_EQ(document->cloudVersion(), 0);
    EXPECT_EQ(bodyOnDisk(*document), QStringLiteral("kept locally"));
    EXPECT_EQ(uploads, 0);
}

TEST_F(SyncManagerTest, aBodyFileThatCannotBeWrittenIsReportedAndGoesUpOnlyOnceWritten)
{
    const QString documents = QString::fromUtf8(qgetenv("FOLIVO_DOCUMENTS_DIR"));
    // An ordinary file stands where a folder is needed, so no folder can be made beneath it.
    // Unlike taking away permissions, this also stops a test that runs as root.
    const QString blocker = QDir(documentsDir()).filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("FOLIVO_DOCUMENTS_DIR", QDir(blocker).filePath(QStringLiteral("Documents")).toUtf8());
    auto document = newDocument(QStringLiteral("Unwritable"));
    // Short delays bring the retries within the waits of this test.
    manager->setRetryDelays(20ms, 40ms);
    QStringList failures;
    QObject::connect(manager.get(), &SyncManager::saveFailed, manager.get(),
                     [&](Document *, const QString &message) { failures.append(message); });

    manager->save(document.get(), QStringLiteral("kept until written"));

    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }));
    ASSERT_GE(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("Critical: Failed to save local file: ")));
    EXPECT_EQ(document->localVersion(), 2);
    EXPECT_EQ(failures.size(), 1);
    EXPECT_TRUE(manager->unwrittenBodies().contains(document->id()));
    EXPECT_EQ(manager->pendingContent().value(document->id()), QStringLiteral("kept until written"));
    // The condition is never true, so this just runs events for 100 ms. That is longer than the
    // debounce and both retry delays together, 10 + 20 + 40 = 70 ms, so an upload that did not
    // wait for its file would have shown by now.
    waitUntil([] { return false; }, 100ms);
    EXPECT_FALSE(backendCopy(*document)) << "no upload ahead of its body file";

    // The blocker stays in place, so the retry can only succeed if the path is worked out from the
    // variable again. No further save is made; the retry alone must write the file and then
    // upload.
    qputenv("FOLIVO_DOCUMENTS_DIR", documents.toUtf8()); // the disk has room again
    ASSERT_TRUE(waitUntil([&] { return backendCopy(*document).has_value(); }));
    EXPECT_EQ(backendCopy(*document)->content, QStringLiteral("kept until written"));
    EXPECT_TRUE(manager->unwrittenBodies().isEmpty());
    QFile body(document->fileURL().toLocalFile());
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    EXPECT_EQ(body.readAll(), QByteArray("kept until written"));
}

TEST_F(SyncManagerTest, aFullDiskIsReportedAndTheTextWrittenAndUploadedOnceThereIsRoom)
{
    SmallFilesystem disk;
    // The skip comes before the environment is changed, so there is nothing to put back.
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    const QString documents = QString::fromUtf8(qgetenv("FOLIVO_DOCUMENTS_DIR"));
    qputenv("FOLIVO_DOCUMENTS_DIR", QDir(disk.path()).filePath(QStringLiteral("Documents")).toUtf8());
    // The folder is made while there is still room, so that what fails later is the write of the
    // body and not the making of its folder.
    ASSERT_TRUE(QDir().mkpath(QDir(disk.path()).filePath(QStringLiteral("Documents"))));
    disk.fill();
    auto document = newDocument(QStringLiteral("Full"));
    manager->setRetryDelays(20ms, 40ms);
    QStringList failures;
    QObject::connect(manager.get(), &SyncManager::saveFailed, manager.get(),
                     [&](Document *, const QString &message) { failures.append(message); });
    // 21 characters of words and 2,000 of filling, compared in full at the end, so a body written
    // only in part would be noticed.
    const QString typed = QStringLiteral("typed on a full disk ") + QString(2'000, QLatin1Char('w'));

    manager->save(document.get(), typed);

    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }));
    EXPECT_TRUE(manager->unwrittenBodies().contains(document->id()));
    // While the disk refuses the text, the manager holds the newest copy and has to hand it out
    // whole.
    EXPECT_EQ(manager->latestText(*document), typed);
    waitUntil([] { return false; }, 100ms);
    EXPECT_FALSE(backendCopy(*document)) << "no upload ahead of its body file";
    // Each failed try is reported again, so a second report shows that the retry ran by itself.
    EXPECT_GE(failures.size(), 2) << "tried again";

    ASSERT_TRUE(QFile::remove(QDir(disk.path()).filePath(QStringLiteral("filler")))); // room again
    ASSERT_TRUE(waitUntil([&] { return backendCopy(*document).has_value(); }));
    EXPECT_EQ(backendCopy(*document)->content, typed);
    EXPECT_TRUE(manager->unwrittenBodies().isEmpty());
    EXPECT_EQ(bodyOnDisk(*document), typed);
    // Everything must have landed before the variable points elsewhere and the small disk goes out
    // of scope.
    ASSERT_TRUE(settled());
    qputenv("FOLIVO_DOCUMENTS_DIR", documents.toUtf8());
}

TEST_F(SyncManagerTest, savesWhileABodyIsBeingWrittenLandTheNewestTextOnceAndReadsSeeItAtOnce)
{
    // Each flush now takes at least 30 ms, which leaves the write of "A" running while the next
    // two saves arrive.
    const SlowDisk disk;
    auto document = newDocument(QStringLiteral("Typed fast"));
    const BodyWriter &writer = DocumentStorage::shared().writer();
    int saved = 0;
    QObject::connect(manager.get(), &SyncManager::documentSaved, manager.get(), [&] { ++saved; });

    manager->save(document.get(), QStringLiteral("A"));
    // The write has to start within save itself, as no events have run since; the rest of the test
    // depends on it being under way.
    ASSERT_TRUE(writer.isWriting(document->id()));
    for (const QString &text : {QStringLiteral("AB"), QStringLiteral("ABC")}) {
        manager->save(document.get(), text);
        EXPECT_EQ(readDocumentBody(*document), text);
    }
    // Reads through readDocumentBody gave "ABC" a moment ago, so they cannot have come from the
    // file.
    EXPECT_NE(bodyOnDisk(*document), QStringLiteral("ABC")) << "the disk is still busy with the first text";

    ASSERT_TRUE(waitUntil([&] { return !writer.isWriting(document->id()); }));
    EXPECT_EQ(bodyOnDisk(*document), QStringLiteral("ABC"));
    // The hash must belong to the text that landed last, not to the "A" whose write finished
    // first.
    EXPECT_EQ(document->bodyHash(), Document::bodyHashOf(QStringLiteral("ABC")));
    EXPECT_EQ(saved, 1) << "reported once, when the newest text landed";
    ASSERT_TRUE(settled());
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(backendCopy(*document)->content, QStringLiteral("ABC"));
}

TEST_F(SyncManagerTest, syncNowUploadsWhenNeededAndDropsItsText)
{
    struct Row
    {
        const char *name;
        bool alreadyUploaded;
        int expectedUploads;
    } rows[] = {
        {"a new document", false, 1},
        {"an uploaded document", true, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one fixture, so the count starts again for each.
        uploads = 0;
        auto document = newDocument(QString::fromLatin1(row.name));
        // cloudVersion 1 equals the localVersion of a new document, so there is nothing to send.
        if (row.alreadyUploaded)
            document->setCloudVersion(1);

        // Unlike save, syncNow records no edit: localVersion stays 1 and no body file is written,
        // as the checks below show. The new document goes from cloudVersion 0 to 1, and the
        // uploaded one stays at 1.
        runTask(manager->syncNow(document.get(), QStringLiteral("body")));

        EXPECT_EQ(uploads, row.expectedUploads);
        EXPECT_EQ(document->cloudVersion(), 1);
        EXPECT_EQ(document->localVersion(), 1);
        EXPECT_TRUE(manager->pendingContent().isEmpty());
        EXPECT_EQ(bodyOnDisk(*document), QStringLiteral("<no file>"));
    }
}

TEST_F(SyncManagerTest, syncNowKeepsTheTextOfASaveMadeDuringItsUpload)
{
    auto document = newDocument(QStringLiteral("Created"));
    duringUpload = [&] { manager->save(document.get(), QStringLiteral("typed meanwhile")); };

    // The task ends once its own upload is confirmed. It must then drop only the text it sent: the
    // hook has meanwhile put a newer one in its place and raised localVersion from 1 to 2.
    runTask(manager->syncNow(document.get(), QString()));

    EXPECT_EQ(manager->pendingContent().value(document->id()), QStringLiteral("typed meanwhile"));
    EXPECT_EQ(document->cloudVersion(), 1);
    EXPECT_EQ(document->localVersion(), 2);
    // The hook's save goes up on its own after its debounce and brings cloudVersion from 1 to 2.
    ASSERT_TRUE(settled());
    EXPECT_EQ(document->cloudVersion(), 2);
    const std::optional<DocumentResponse> copy = backendCopy(*document);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->content, QStringLiteral("typed meanwhile"));
}

TEST_F(SyncManagerTest, aWaitingUploadOfAForgottenOrDeletedDocumentNeverHappens)
{
    struct Row
    {
        const char *name;
        // The pointer is passed by reference so that a row can destroy the document while its
        // upload is still waiting.
        void (*abandon)(SyncManager &, std::unique_ptr<Document> &);
    } rows[] = {
        {"forgotten", [](SyncManager &m, std::unique_ptr<Document> &d) { m.forget(d->id()); }},
        {"object deleted", [](SyncManager &, std::unique_ptr<Document> &d) { d.reset(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto abandoned = newDocument(QStringLiteral("Abandoned"));
        manager->save(abandoned.get(), QStringLiteral("must not go up"));
        row.abandon(*manager, abandoned);
        // The abandoned text must leave the pending content too; if it stayed, this would time
        // out.
        ASSERT_TRUE(settled());

        // A later document's upload runs after the abandoned wait would have.
        auto later = newDocument(QStringLiteral("Later"));
        manager->save(later.get(), QStringLiteral("goes up"));
        ASSERT_TRUE(settled());
        ASSERT_TRUE(backendCopy(*later));
    }
    // Two rows with one later document each give 2. An abandoned text that went up would raise
    // both numbers.
    EXPECT_EQ(uploads, 2);
    EXPECT_EQ(backendDocumentCount(), 2);
}

TEST_F(SyncManagerTest, pendingDeletionsAreStoredAndReadBack)
{
    const QUuid x = Uuid::random();
    const QUuid y = Uuid::random();
    int changes = 0;
    QObject::connect(manager.get(), &SyncManager::pendingDeletionsChanged, [&] { ++changes; });

    manager->addPendingDeletion(x);
    manager->addPendingDeletion(y);
    // Adding an id that is already there changes nothing and sends no signal, so three calls give
    // two changes.
    manager->addPendingDeletion(x);
    EXPECT_EQ(changes, 2);

    // The second settings object reads the same file, so the values have to be on disk before it
    // opens.
    defaults->sync();
    UserDefaults reread(defaults->filePath());
    EXPECT_EQ(SyncManager(*service, reread).pendingDeletions(), (QSet<QUuid>{x, y}));

    manager->removePendingDeletion(x);
    // The id is already gone, so this sends no signal and the count goes only from 2 to 3.
    manager->removePendingDeletion(x);
    EXPECT_EQ(changes, 3);
    const QJsonDocument stored = QJsonDocument::fromJson(defaults->value(SyncManager::pendingDeletionsKey).toByteArray());
    // A deletion without a version is stored as the bare id and not as an object.
    EXPECT_EQ(stored.array(), QJsonArray{Uuid::text(y)});
}

TEST_F(SyncManagerTest, aPendingDeletionKeepsTheVersionItWasMadeOnAndTheEarlierFormStillReads)
{
    const QUuid made = Uuid::random();
    const QUuid unknown = Uuid::random();
    const QUuid earlier = Uuid::random();
    // One deletion has a version and the other has none; the difference must survive the restart,
    // with the missing version read back as nullopt and not as 0.
    manager->addPendingDeletion(made, 7);
    manager->addPendingDeletion(unknown);

    SyncManager restarted(*service, *defaults, 10ms);
    EXPECT_EQ(restarted.pendingDeletions(), (QSet<QUuid>{made, unknown}));
    EXPECT_EQ(restarted.pendingDeletionVersion(made), 7);
    EXPECT_EQ(restarted.pendingDeletionVersion(unknown), std::nullopt);

    // Kept by an earlier version: ids only.
    defaults->setValue(SyncManager::pendingDeletionsKey, QJsonDocument(QJsonArray{Uuid::text(earlier)}).toJson());
    SyncManager fromEarlier(*service, *defaults, 10ms);
    EXPECT_EQ(fromEarlier.pendingDeletions(), QSet<QUuid>{earlier});
    EXPECT_EQ(fromEarlier.pendingDeletionVersion(earlier), std::nullopt);
    // The owner takes over what was kept under the plain key, so the earlier id has to remain
    // beside the deletion added next, which does have a version.
    fromEarlier.setOwner(Uuid::random());
    fromEarlier.addPendingDeletion(made, 3);
    EXPECT_EQ(fromEarlier.pendingDeletions(), (QSet<QUuid>{earlier, made}));
    EXPECT_EQ(fromEarlier.pendingDeletionVersion(made), 3);
}

TEST_F(SyncManagerTest, pendingDeletionsBelongToTheirUser)
{
    const QUuid ada = Uuid::random();
    const QUuid bob = Uuid::random();
    const QUuid adasDeletion = Uuid::random();
    const QUuid bobsDeletion = Uuid::random();
    const QUuid beforeUsers = Uuid::random();
    // Kept under the plain key by an earlier version, before deletions were kept per user.
    defaults->setValue(SyncManager::pendingDeletionsKey, QJsonDocument(QJsonArray{Uuid::text(beforeUsers)}).toJson());
    // The fixture's manager was made before the value was stored, so a new one takes its place, as
    // after a restart.
    manager = std::make_unique<SyncManager>(*service, *defaults, 10ms);

    manager->setOwner(ada);
    EXPECT_EQ(manager->pendingDeletions(), QSet<QUuid>{beforeUsers}) << "the first user takes the earlier ones";
    // Taking the entries also removes the plain key; left there, they would go to Bob as well when
    // he becomes the owner.
    EXPECT_FALSE(defaults->value(SyncManager::pendingDeletionsKey).isValid());
    manager->addPendingDeletion(adasDeletion);

    manager->setOwner(bob);
    EXPECT_TRUE(manager->pendingDeletions().isEmpty()) << "another user's session never sends Ada's deletions";
    manager->addPendingDeletion(bobsDeletion);

    // Ada's set has to come back whole: the one she took over and the one she added, without
    // Bob's.
    manager->setOwner(ada);
    EXPECT_EQ(manager->pendingDeletions(), (QSet<QUuid>{beforeUsers, adasDeletion}));

    // A manager that has not seen any of the changes can only find Bob's deletion in the settings.
    SyncManager restarted(*service, *defaults, 10ms);
    restarted.setOwner(bob);
    EXPECT_EQ(restarted.pendingDeletions(), QSet<QUuid>{bobsDeletion});
}

TEST_F(SyncManagerTest, aStoredValueThatIsNotAnArrayOfIdsGivesTheEmptySet)
{
    const QString id = Uuid::text(Uuid::random());
    struct Row
    {
        const char *name;
        QVariant stored;
        // One bad entry spoils the whole value, so a good id beside a bad one expects 0 and not 1.
        // The id must be in plain form, in either case of letters: braces are refused although
        // QUuid itself reads them. An object counts only with both a valid id and a version.
        qsizetype expectedCount;
    } rows[] = {
        {"not JSON", QByteArray("not json"), 0},
        {"an object", QByteArray(R"({"ids": []})"), 0},
        {"numbers", QByteArray("[1, 2]"), 0},
        {"one bad id among good ones", QByteArray(("[\"" + id + "\", \"not-an-id\"]").toUtf8()), 0},
        {"an id in braces", QByteArray(("[\"{" + id + "}\"]").toUtf8()), 0},
        {"a lower-case id", QByteArray(("[\"" + id.toLower() + "\"]").toUtf8()), 1},
        {"an object without its version", QByteArray(("[{\"id\": \"" + id + "\"}]").toUtf8()), 0},
        {"an object with a bad id", QByteArray(R"([{"id": "not-an-id", "version": 3}])"), 0},
        {"an object with its version", QByteArray(("[{\"id\": \"" + id + "\", \"version\": 3}]").toUtf8()), 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        defaults->setValue(SyncManager::pendingDeletionsKey, row.stored);
        // A new manager for each row reads the value afresh, so nothing is carried over from the
        // row before.
        EXPECT_EQ(SyncManager(*service, *defaults).pendingDeletions().size(), row.expectedCount);
    }
}

TEST_F(SyncManagerTest, aFailedUploadIsTriedAgainUntilItGoesUpWithoutAnotherSave)
{
    manager->setRetryDelays(20ms, 80ms);
    signOut();
    auto document = newDocument(QStringLiteral("Offline"));
    manager->save(document.get(), QStringLiteral("written offline"));
    // One failure could come from the save itself; the second shows that the manager tried again
    // unasked.
    ASSERT_TRUE(waitUntil([&] { return log.lines().filter(QStringLiteral("Cloud sync failed: ")).size() >= 2; }));
    EXPECT_EQ(document->cloudVersion(), 0);

    SignInClient::shared().setLoaded(true);
    SignInClient::shared().completeSignIn(SignInUser{userId, QStringLiteral("a@example.com"), std::nullopt},
                                          SignInSession{QStringLiteral("session_a")});

    // Compares the versions instead of waiting for settled(), because the pending text can be gone
    // after a failed upload as well.
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == document->localVersion(); }));
    const std::optional<DocumentResponse> copy = backendCopy(*document);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->content, QStringLiteral("written offline"));
}

TEST_F(SyncManagerTest, anUploadOverATextChangedElsewhereIsRefusedAndAnnouncedNotRetried)
{
    manager->setRetryDelays(10ms, 10ms);
    auto document = newDocument(QStringLiteral("Shared by two devices"));
    runTask(manager->syncNow(document.get(), QStringLiteral("first")));
    ASSERT_EQ(document->cloudVersion(), 1);
    // Another device uploads its own edit of version 1 first.
    Document theirs(document->id(), QUuid(), document->title(), QString(), QUuid(), 2, std::nullopt);
    // Their copy is at version 2 and says that it was made on version 1, which is what the backend
    // holds, so it is accepted.
    theirs.setCloudVersion(1);
    ASSERT_EQ(runTask(ConvexDocuments::upsertDocument(*service, theirs, QStringLiteral("theirs"))), 2);
    QList<qint64> refusedOn;
    QObject::connect(manager.get(), &SyncManager::uploadRefused,
                     [&](Document *refused, qint64 baseVersion) {
                         EXPECT_EQ(refused, document.get());
                         refusedOn.append(baseVersion);
                     });

    // This edit also becomes version 2 on top of 1, but the backend is at 2 by now. The upload is
    // refused, and the signal names the version the edit was based on, 1.
    manager->save(document.get(), QStringLiteral("mine"));

    ASSERT_TRUE(waitUntil([&] { return !refusedOn.isEmpty(); }));
    // Ten times the retry delay: a refused upload that was tried again would add more entries to
    // the list.
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(refusedOn, QList<qint64>{1});
    // The refused upload confirms nothing, so cloudVersion stays 1 and the backend keeps the other
    // device's text.
    EXPECT_EQ(document->cloudVersion(), 1);
    EXPECT_EQ(backendCopy(*document)->content, QStringLiteral("theirs"));
}

TEST_F(SyncManagerTest, onlyTheOwnersDocumentsGoUp)
{
    const QUuid owner = Uuid::random();
    auto mine = std::make_unique<Document>(Uuid::random(), owner, QStringLiteral("Mine"), QString(), QUuid(), 1,
                                           std::nullopt);
    auto theirs = std::make_unique<Document>(Uuid::random(), Uuid::random(), QStringLiteral("Theirs"), QString(),
                                             QUuid(), 1, std::nullopt);
    // Documents from newDocument have no owner and go up through a manager that was given none.
    // These two belong to different users, so the manager has to be told whose may go up.
    manager->setOwner(owner);

    manager->save(mine.get(), QStringLiteral("mine"));
    manager->save(theirs.get(), QStringLiteral("theirs"));
    // The other user's text must not stay pending either, or this would time out.
    ASSERT_TRUE(settled());
    manager->setOwner(QUuid()); // signed out: nothing goes up
    manager->save(mine.get(), QStringLiteral("after the sign-out"));
    ASSERT_TRUE(settled());

    // Of the three saves only the first counts: the second has another owner and the third comes
    // after the owner was cleared, so the backend still has the text "mine".
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(backendCopy(*mine)->content, QStringLiteral("mine"));
    EXPECT_FALSE(backendCopy(*theirs));
    EXPECT_EQ(theirs->cloudVersion(), 0);
}

TEST_F(SyncManagerTest, flushingSendsTheWaitingUploadsAtOnceAndForgettingCancelsThem)
{
    // With a debounce of an hour, nothing goes up during the test unless flushUploads sends it.
    auto slow = std::make_unique<SyncManager>(*service, *defaults, std::chrono::hours(1));
    auto flushed = newDocument(QStringLiteral("Flushed"));
    slow->save(flushed.get(), QStringLiteral("sent at quit"));

    runTask(slow->flushUploads(), 5s);

    EXPECT_EQ(flushed->cloudVersion(), flushed->localVersion());
    EXPECT_EQ(backendCopy(*flushed)->content, QStringLiteral("sent at quit"));
    EXPECT_TRUE(slow->pendingContent().isEmpty());

    auto forgotten = newDocument(QStringLiteral("Forgotten"));
    slow->save(forgotten.get(), QStringLiteral("never sent"));
    // The wait is dropped together with its text, so the flush that follows finds nothing to send.
    slow->forgetAll();
    runTask(slow->flushUploads(), 5s);
    EXPECT_TRUE(slow->pendingContent().isEmpty());
    EXPECT_FALSE(backendCopy(*forgotten));
}

TEST_F(SyncManagerTest, queueingSendsTheBodyFileOfEachUnsentDocumentOnly)
{
    auto unsent = newDocument(QStringLiteral("Unsent"));
    auto settledDocument = newDocument(QStringLiteral("Settled"));
    settledDocument->setCloudVersion(1);
    // The bodies go straight to storage without a save, so the versions stay as set: 1 against 0
    // for the unsent document and 1 against 1 for the settled one. The upload can take its text
    // only from the file.
    for (Document *document : {unsent.get(), settledDocument.get()})
        DocumentStorage::shared().write(QStringLiteral("body of ") + document->title(), *document);

    manager->queueUnsent({unsent.get(), settledDocument.get()});

    ASSERT_TRUE(waitUntil([&] { return unsent->cloudVersion() == 1; }));
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(backendCopy(*unsent)->content, QStringLiteral("body of Unsent"));
}

TEST_F(SyncManagerTest, aDeletedDocumentsFailedUploadIsNeverTriedAgain)
{
    manager->setRetryDelays(10ms, 10ms);
    signOut();
    auto document = newDocument(QStringLiteral("Deleted"));
    manager->save(document.get(), QStringLiteral("must not come back"));
    // Waits for the first failure, so that a retry is already due when the document is forgotten.
    ASSERT_TRUE(waitUntil([&] { return !log.lines().filter(QStringLiteral("Cloud sync failed: ")).isEmpty(); }));

    manager->forgetDeleted(document->id());
    SignInClient::shared().setLoaded(true);
    SignInClient::shared().completeSignIn(SignInUser{userId, QStringLiteral("a@example.com"), std::nullopt},
                                          SignInSession{QStringLiteral("session_a")});
    // By its versions the document still looks unsent, 2 against 0, and the user is signed in
    // again, so an upload would succeed. Only the record that it was deleted holds it back, both
    // from the retry and from this queue.
    manager->queueUnsent({document.get()});
    waitUntil([] { return false; }, 100ms);

    EXPECT_EQ(uploads, 0);
    EXPECT_FALSE(backendCopy(*document));
}
