// Texts typed on this device meet texts written elsewhere, body files changed behind the application's back,
// failed writes and a store that lost its records, over the real embedded backend: each case ends by finding every
// typed text in its document or in a copy the user was told of.

#include "support/AppStateFixture.h"
#include "app/backend/DocumentResponses.h"

#include "app/backend/ConvexDocuments.h"
#include "app/state/DocumentBody.h"
#include "app/state/DocumentStorage.h"
#include "app/state/SyncManager.h"
#include "platform/DurableFile.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/backend/BackendClient.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/StoreVfs.h"
#include "support/SmallFilesystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>

#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {
/// Writes the bytes to the path as another program would, the application not knowing.
void writeBehindTheBack(const QString &path, const QByteArray &bytes)
{
    // Truncating matters when the new bytes are shorter than the old body, whose tail would
    // otherwise stay. A failed ASSERT leaves this helper only; the calling test goes on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

/// Sets an environment variable for as long as it lives.
class ScopedVariable
{
public:
    // The old value is read in the initializer list, before the body overwrites it.
    ScopedVariable(const char *name, const QString &value) : m_name(name), m_old(qgetenv(name))
    {
        qputenv(name, value.toUtf8());
    }
    ~ScopedVariable() { qputenv(m_name, m_old); }

private:
    // Just the pointer is kept, so the name must outlive the object, as a string literal does.
    const char *m_name;
    QByteArray m_old;
};

// Full paths of the files in the folder and its subfolders. A test uses it to see that a failed
// copy left nothing behind on the small disk.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files.append(it.next());
    return files;
}
} // namespace

// Collects what the user and the open editor are told, beside what the store and the files hold. A
// test can then check both halves: the text survived, and its copy was announced.
class NoEditLostTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        adoptUser();
        NotificationCenter &center = NotificationCenter::defaultCenter();
        center.observe(QStringLiteral("DocumentDidUpdateExternally"), &observer, [this](const Notification &n) {
            reloaded.append(n.userInfo.value(QStringLiteral("documentId")).toString());
        });
        center.observe(AppState::conflictCopyNotification, &observer, [this](const Notification &n) {
            copiesAnnounced.append(n.userInfo.value(QStringLiteral("copyTitle")).toString());
        });
        // This connection belongs to the present AppState object. A test that replaces the state
        // to play a restart has to connect again, or it hears no notices from the new one.
        QObject::connect(state.get(), &AppState::userNotice, &observer,
                         [this](const QString &notice) { notices.append(notice); });
    }

    /// Every body the store's documents hold, by title.
    QMultiHash<QString, QString> library()
    {
        // A multi-hash, because two documents may share a title. A document without a body file
        // counts as an empty text.
        QMultiHash<QString, QString> bodies;
        for (Document *document : storedDocuments())
            bodies.insert(document->title(), bodyFile(*document).value_or(QString()));
        return bodies;
    }

    /// Whether the text is the body of some document of the store.
    bool isKept(const QString &text) { return library().values().contains(text); }

    /// The copies the store holds beside the document of this title.
    QList<Document *> copiesOf(const QString &title)
    {
        // Copies are known by their title alone: for "Letter" this finds titles that begin with
        // "Letter (conflict ". A document that was recreated under its old title is not counted.
        QList<Document *> copies;
        for (Document *document : storedDocuments()) {
            if (document->title().startsWith(title + QStringLiteral(" (conflict ")))
                copies.append(document);
        }
        return copies;
    }

    /// A document created here and uploaded.
    Document *uploaded(const QString &title, const QString &text)
    {
        // Returns once the backend has confirmed version 1, so a test starts with both sides equal
        // and another device's next write is version 2.
        Document *document = state->createDocument(title, text);
        EXPECT_TRUE(waitUntil([&] { return document->cloudVersion() == 1; }));
        return document;
    }

    QObject observer;
    // Document ids as text, one for each time the editor was told to load a body again.
    QStringList reloaded;
    // Titles of the copies in the order they were announced; a count of one also shows that no
    // copy was announced twice.
    QStringList copiesAnnounced;
    QStringList notices;
};

// The root: the store knows what each body file holds.

TEST_F(NoEditLostTest, aBodyChangedBehindTheApplicationsBackIsKeptWhenTheBackendMovesOn)
{
    // In both cases the file no longer matches the hash stored with the document, which is how a
    // foreign change can be told from the application's own writing. The Latin-1 byte 0xE9 starts
    // a three-byte sequence in UTF-8 but is followed by a space, so that file cannot be decoded.
    struct Case
    {
        const char *name;
        QByteArray fileBytes;    // what another program left in the body file
        bool readable;           // UTF-8: kept as a conflict copy; else moved aside
    } cases[] = {
        {"an edit in another editor", QByteArray("edited outside"), true},
        {"a file saved as Latin-1", QByteArray("caf\xe9 au lait"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases run in one fixture, so what the first one collected must not count for the
        // second.
        copiesAnnounced.clear();
        notices.clear();
        Document *document = uploaded(QString::fromUtf8(c.name), QStringLiteral("typed here"));
        writeBehindTheBack(document->fileURL().toLocalFile(), c.fileBytes);
        // Another device's edit reaches the backend first.
        upsert(otherDeviceOf(userText), document->id(), document->title(), QStringLiteral("their text"), 2);
        runTask(state->mergeCloudDocuments(runTask(ConvexDocuments::getDocuments(*convex))));

        EXPECT_EQ(bodyFile(*document), QStringLiteral("their text"));
        // The stored hash has to move with the file. Left at the old text, it would make the
        // merge's own write look like another program's edit next time.
        EXPECT_EQ(document->bodyHash(), Document::bodyHashOf(QStringLiteral("their text")));
        if (c.readable) {
            ASSERT_EQ(copiesOf(document->title()).size(), 1);
            EXPECT_EQ(bodyFile(*copiesOf(document->title()).first()), QString::fromUtf8(c.fileBytes));
            EXPECT_EQ(copiesAnnounced.size(), 1);
        } else {
            // Bytes that are no UTF-8 cannot become a document's text without loss. The file is
            // set aside under the document's id with its bytes unchanged.
            const QStringList aside =
                QDir(documentsDir()).entryList({Uuid::text(document->id()) + QStringLiteral(".unreadable-*.md")});
            ASSERT_EQ(aside.size(), 1);
            QFile kept(QDir(documentsDir()).filePath(aside.first()));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), c.fileBytes);
            ASSERT_EQ(notices.size(), 1);
            // The notice has to name the file, since no document in the library leads to it.
            EXPECT_TRUE(notices.first().contains(aside.first())) << notices.first().toStdString();
        }
    }
}

TEST_F(NoEditLostTest, aBodyThatIsThereButCannotBeReadIsNeverReplacedByTheMerge)
{
    Document *document = uploaded(QStringLiteral("Looped"), QStringLiteral("typed here"));
    const QString path = document->fileURL().toLocalFile();
    // A link to itself: something is there, and no open of it succeeds (root reads past any mode bits).
    ASSERT_TRUE(QFile::remove(path));
    // The path exists, so the body is not simply missing, yet its text cannot be known. Replacing
    // it could destroy something nobody has read, so the merge must leave the link alone.
    ASSERT_TRUE(QFile::link(path, path));
    upsert(otherDeviceOf(userText), document->id(), document->title(), QStringLiteral("their text"), 2);
    runTask(state->mergeCloudDocuments(runTask(ConvexDocuments::getDocuments(*convex))));

    EXPECT_EQ(QFileInfo(path).symLinkTarget(), QFileInfo(path).absoluteFilePath()) << "left as it was";
}

TEST_F(NoEditLostTest, aBodyEditedWhileTheApplicationWasClosedIsUploadedAtSignIn)
{
    Document *document = uploaded(QStringLiteral("Journal"), QStringLiteral("typed here"));
    // With nobody signed in, the edit below happens while no sync is running, as if the
    // application were closed.
    state->setCurrentUser(std::nullopt);
    writeBehindTheBack(document->fileURL().toLocalFile(), QByteArray("typed here, and more in another editor"));

    runTask(state->handleSignIn(user()));

    const QString edited = QStringLiteral("typed here, and more in another editor");
    ASSERT_TRUE(waitUntil([&] { return backendDocuments().value(document->id()).content == edited; }));
    // The backend still stands at version 1, so the outside edit counts as an ordinary local edit
    // and goes up as version 2. No other device moved on, hence no conflict copy.
    EXPECT_EQ(document->cloudVersion(), 2);
    EXPECT_EQ(document->bodyHash(), Document::bodyHashOf(edited));
    EXPECT_TRUE(copiesOf(QStringLiteral("Journal")).isEmpty());
    EXPECT_EQ(reloaded, QStringList{Uuid::text(document->id())}) << "the editor shows the file's text";
}

// The open editor hears of every body the merge replaces.

TEST_F(NoEditLostTest, everyReplacementOfABodyTellsTheEditor)
{
    Document *plain = uploaded(QStringLiteral("Plain"), QStringLiteral("v1"));
    Document *edited = uploaded(QStringLiteral("Edited"), QStringLiteral("v1"));
    Document *same = uploaded(QStringLiteral("Same"), QStringLiteral("v1"));
    // The uploads above are set-up; from here on the list holds what the merge reports.
    reloaded.clear();
    BackendClient &device = otherDeviceOf(userText);
    upsert(device, plain->id(), QStringLiteral("Plain"), QStringLiteral("v2 from elsewhere"), 2);
    upsert(device, edited->id(), QStringLiteral("Edited"), QStringLiteral("v2 from elsewhere"), 2);
    upsert(device, same->id(), QStringLiteral("Same"), QStringLiteral("v1"), 2); // a rename-only change: same text
    // This document moves from version 1 to 2 on both sides with different texts, the one real
    // conflict of the three.
    edited->content = QStringLiteral("typed while apart");
    state->sync().forgetAll(); // the upload never went out: the connection was cut
    // Writes the body through the storage and not through save(), which would start an upload.
    // Local version 2 beside cloud version 1 then marks an edit that was not sent.
    DocumentStorage::shared().write(edited->content, *edited);
    edited->setLocalVersion(2);

    runTask(state->mergeCloudDocuments(runTask(ConvexDocuments::getDocuments(*convex))));

    EXPECT_EQ(bodyFile(*plain), QStringLiteral("v2 from elsewhere"));
    EXPECT_EQ(plain->content, QStringLiteral("v2 from elsewhere"));
    EXPECT_EQ(bodyFile(*edited), QStringLiteral("v2 from elsewhere"));
    QStringList expected{Uuid::text(plain->id()), Uuid::text(edited->id())};
    // The ids are random and the order of the notifications is not part of the rule, so both lists
    // are sorted before they are compared.
    expected.sort();
    reloaded.sort();
    EXPECT_EQ(reloaded, expected) << "the unchanged body is not reloaded";
    EXPECT_TRUE(isKept(QStringLiteral("typed while apart")));
    // One copy, for the edited document. The plain one had no text of its own to lose.
    EXPECT_EQ(copiesAnnounced.size(), 1);
}

// A document deleted elsewhere while this device edited it.

TEST_F(NoEditLostTest, anEditOfADocumentDeletedElsewhereOnANewerVersionBecomesANewDocument)
{
    // The order of events matters: both sides hold version 1, the other device writes version 2
    // and deletes the document, and then this device sends an edit made on version 1. The deletion
    // is newer than the edit's base, so the old id cannot simply take the text.
    Document *document = uploaded(QStringLiteral("Trip"), QStringLiteral("v1"));
    const QUuid id = document->id();
    BackendClient &device = otherDeviceOf(userText);
    upsert(device, id, QStringLiteral("Trip"), QStringLiteral("v2 elsewhere"), 2);
    runTask(device.mutation(QStringLiteral("documents:deleteDocumentByUUID"),
                            QJsonObject{{QStringLiteral("uuid"), Uuid::text(id)}}));
    // Typed offline on version 1, sent once the connection is back.
    document->content = QStringLiteral("typed offline on v1");
    state->sync().save(document, document->content);

    // The record and the file of the old id go away, while the typed text lives on in a new
    // document that is uploaded like any other.
    ASSERT_TRUE(waitUntil([&] { return !storedDocument(id); }));
    EXPECT_FALSE(QFile::exists(Document::fileURLFor(id).toLocalFile()));
    ASSERT_TRUE(waitUntil([&] {
        const QHash<QUuid, DocumentResponse> backend = backendDocuments();
        return std::any_of(backend.cbegin(), backend.cend(),
                           [](const DocumentResponse &r) { return r.content == QStringLiteral("typed offline on v1"); });
    }));
    EXPECT_TRUE(isKept(QStringLiteral("typed offline on v1")));
    ASSERT_EQ(copiesAnnounced.size(), 1);
    // The new document keeps the plain title, without a conflict suffix, because nothing else
    // bears that title any more.
    EXPECT_EQ(copiesAnnounced.first(), QStringLiteral("Trip"));

    // A keystroke of an editor still holding the removed document writes nothing.
    state->sync().save(document, QStringLiteral("late keystroke"));
    // A file written now would belong to no record of the store.
    EXPECT_FALSE(QFile::exists(Document::fileURLFor(id).toLocalFile()));
}

TEST_F(NoEditLostTest, aDeletionMadeOnAnOlderVersionKeepsTheNewerText)
{
    Document *document = uploaded(QStringLiteral("Draft"), QStringLiteral("v1"));
    const QUuid id = document->id();
    // The user here deletes what they saw, version 1, while the backend already holds version 2.
    // The deletion must not take a text this device never showed.
    upsert(otherDeviceOf(userText), id, QStringLiteral("Draft"), QStringLiteral("v2 written elsewhere"), 2);

    state->deleteDocument(document);

    // The deletion counts as settled although the backend kept the document; it is not sent again.
    ASSERT_TRUE(waitUntil([&] { return !state->sync().pendingDeletions().contains(id); }));
    EXPECT_EQ(backendDocuments().value(id).content, QStringLiteral("v2 written elsewhere"));
    // The user asked for a deletion that did not happen, so one notice has to say so.
    ASSERT_EQ(notices.size(), 1);
    runTask(state->mergeCloudDocuments(runTask(ConvexDocuments::getDocuments(*convex))));
    ASSERT_NE(storedDocument(id), nullptr) << "the next list brings it back";
    EXPECT_EQ(bodyFile(*storedDocument(id)), QStringLiteral("v2 written elsewhere"));
}

// Failed writes.

TEST_F(NoEditLostTest, aBodyThatCannotBeWrittenIsNeverUploadedAndIsWrittenOnceItCan)
{
    Document *document = uploaded(QStringLiteral("Essay"), QStringLiteral("v1"));
    state->sync().setRetryDelays(20ms, 40ms);
    // A folder in the body file's place makes every write of it fail, as a full disk would.
    const QString path = document->fileURL().toLocalFile();
    QFile::remove(path);
    // The folder has something in it, so a file can neither be written at this path nor be renamed
    // over it. Unlike mode bits, this also stops root.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/blocker")));
    // The upload that prepared the document is already counted; later checks compare with this
    // number.
    const int upserts = mutations.value(QStringLiteral("documents:upsertDocument"));

    document->content = QStringLiteral("typed on a full disk");
    state->sync().save(document, document->content);

    EXPECT_TRUE(waitUntil([&] { return state->sync().unwrittenBodies().contains(document->id()); }));
    // The condition is never true, so this just keeps the event loop running for 100 ms. That is
    // longer than both retry delays together, time enough for a wrong upload to show.
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(mutations.value(QStringLiteral("documents:upsertDocument")), upserts) << "no upload ahead of its body";
    EXPECT_EQ(document->cloudVersion(), 1);
    // While the file cannot take the text, memory holds the sole copy. The sync manager and the
    // general read function must both return it, or a reader would see the body as missing.
    EXPECT_EQ(state->sync().latestText(*document), QStringLiteral("typed on a full disk"));
    EXPECT_EQ(readDocumentBody(*document), QStringLiteral("typed on a full disk")) << "every reader sees it";

    ASSERT_TRUE(QDir(path).removeRecursively()); // room again
    // No further save() is called: the retry alone has to write the body and then let the upload
    // go.
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == 2; }));
    EXPECT_TRUE(state->sync().unwrittenBodies().isEmpty());
    EXPECT_EQ(bodyFile(*document), QStringLiteral("typed on a full disk"));
    EXPECT_EQ(backendDocuments().value(document->id()).content, QStringLiteral("typed on a full disk"));
}

TEST_F(NoEditLostTest, aNewDocumentWhoseBodyCannotBeWrittenIsKeptAndGoesUpOnceWritten)
{
    state->sync().setRetryDelays(20ms, 40ms);
    // The documents folder below a plain file: no body can be written there, as on a full disk.
    const QString blocker = QDir(qEnvironmentVariable("FOLIVO_DOCUMENTS_DIR")).filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // An optional, so the test can end the blockade midway with reset(). If an assertion leaves
    // the test earlier, the destructor still restores the variable.
    std::optional<ScopedVariable> full(std::in_place, "FOLIVO_DOCUMENTS_DIR",
                                       QDir(blocker).filePath(QStringLiteral("Documents")));
    QSignalSpy failures(&state->sync(), &SyncManager::saveFailed);
    const QString text = QStringLiteral("# Agenda\nmade on a full disk");

    Document *document = state->createDocument(QStringLiteral("Agenda"), text);

    ASSERT_NE(document, nullptr);
    // Counted straight after the call, without running the event loop: the first write is tried
    // and reported within createDocument().
    EXPECT_EQ(failures.count(), 1);
    EXPECT_TRUE(state->sync().unwrittenBodies().contains(document->id()));
    EXPECT_EQ(readDocumentBody(*document), text);
    waitUntil([] { return false; }, 100ms);
    // Version 0 means that the backend has not confirmed this document yet.
    EXPECT_EQ(document->cloudVersion(), 0) << "no upload ahead of its body";

    // The old folder is valid again and the pending text is written there by a retry; the test
    // does not save again.
    full.reset(); // room again
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == 1; }));
    EXPECT_TRUE(state->sync().unwrittenBodies().isEmpty());
    EXPECT_EQ(bodyFile(*document), text);
    EXPECT_EQ(backendDocuments().value(document->id()).content, text);
}

TEST_F(NoEditLostTest, aStoreThatCannotBeSavedIsShownAndSavedAgainOnceItCan)
{
    AppStateOptions options{defaults.get(), uploadDebounce};
    options.storeRetryDelay = 20ms;
    // The new state is built before the old one is destroyed, so for a moment both work on the
    // same context. The user has to be set again for the new object.
    state = std::make_unique<AppState>(context(), *convex, options);
    adoptUser();
    Document *document = storedDocument(QStringLiteral("Letter"), QStringLiteral("v1"));
    // Brings the new record to the disk first. The failure seen below then belongs to the edit and
    // not to the set-up.
    context().finishCommits();
    // The store's disk fails every flush, as a full or failing disk does.
    StoreVfs::setSyncHook([] { return false; });

    document->content = QStringLiteral("typed while the store is full");
    state->sync().save(document, document->content);

    EXPECT_TRUE(waitUntil([&] { return !state->storeError().isEmpty(); }));
    // Body files and the store are flushed separately: a failing store must not keep the typed
    // text from its file.
    EXPECT_EQ(bodyFile(*document), QStringLiteral("typed while the store is full"));
    StoreVfs::setSyncHook(nullptr); // room again
    // Both conditions are needed: the message is gone, and no change is left waiting in memory.
    ASSERT_TRUE(waitUntil([&] { return state->storeError().isEmpty() && !context().hasChanges(); }));
    context().finishCommits();
    // A second container reads the store's file afresh. The first context would answer from
    // objects in memory and could not show what reached the disk.
    ModelContainer reopened(container->filePath(), {Document::schema(), Folder::schema()});
    FetchDescriptor<Document> saved;
    saved.where(QStringLiteral("id"), document->id());
    const QList<Document *> found = reopened.mainContext()->fetch(saved);
    ASSERT_EQ(found.size(), 1);
    EXPECT_GE(found.first()->localVersion(), 2) << "the raised version reached the store";
}

// A store that lost its records: the body files are still there.

TEST_F(NoEditLostTest, aNewDocumentOverADifferentBodyFileKeepsThatFileAsACopy)
{
    const QUuid id = Uuid::random();
    // The backend knows two documents that this store has no record of, but whose body files still
    // lie in the folder. One file differs from the backend's text and the other equals it.
    upsert(otherDeviceOf(userText), id, QStringLiteral("Letter"), QStringLiteral("backend text"), 3);
    const QUuid same = Uuid::random();
    upsert(*otherDevice, same, QStringLiteral("Same"), QStringLiteral("identical"), 1);
    // Left by the store before it was moved aside: an unsent edit, and a body that matches.
    writeBehindTheBack(Document::fileURLFor(id).toLocalFile(), QByteArray("unsent local text"));
    writeBehindTheBack(Document::fileURLFor(same).toLocalFile(), QByteArray("identical"));

    runTask(state->mergeCloudDocuments(runTask(ConvexDocuments::getDocuments(*convex))));

    ASSERT_NE(storedDocument(id), nullptr);
    // The backend's text takes the document's own file. The different text found there moves into
    // a conflict copy, since it may be an edit that was never sent.
    EXPECT_EQ(bodyFile(*storedDocument(id)), QStringLiteral("backend text"));
    EXPECT_EQ(storedDocument(id)->bodyHash(), Document::bodyHashOf(QStringLiteral("backend text")));
    ASSERT_EQ(copiesOf(QStringLiteral("Letter")).size(), 1);
    EXPECT_EQ(bodyFile(*copiesOf(QStringLiteral("Letter")).first()), QStringLiteral("unsent local text"));
    EXPECT_EQ(copiesAnnounced.size(), 1);
    ASSERT_NE(storedDocument(same), nullptr);
    // Equal texts leave nothing to rescue, so a lost store does not fill the library with needless
    // copies.
    EXPECT_TRUE(copiesOf(QStringLiteral("Same")).isEmpty());
}

// Refusals that no retry changes.

TEST_F(NoEditLostTest, aDocumentTooLargeToSyncIsRefusedOnceAndMarked)
{
    Document *document = uploaded(QStringLiteral("Huge"), QStringLiteral("v1"));
    state->sync().setRetryDelays(10ms, 20ms);
    // Compared again after each case. If it has not moved, the size was judged on this device and
    // nothing was sent.
    const int upserts = mutations.value(QStringLiteral("documents:upsertDocument"));
    // The first text is 9 MiB, above the 8 MiB for a body. The second is 3 MiB, but JSON writes
    // each U+0001 as six characters, which makes 18 MiB on the wire.
    struct Case
    {
        const char *name;
        QString text;
    } cases[] = {
        {"more UTF-8 than the backend stores", QString(9 * 1024 * 1024, QLatin1Char('a'))},
        // Under 8 MiB as UTF-8, but control characters escape sixfold past the connection's message limit.
        {"an escaped text past the message limit", QString(3 * 1024 * 1024, QChar(0x01))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        document->content = c.text;
        state->sync().save(document, c.text);
        ASSERT_TRUE(waitUntil([&] { return !document->syncRefusal().isEmpty(); }));
        EXPECT_TRUE(document->syncRefusal().startsWith(QStringLiteral("Too large to sync: ")));
        waitUntil([] { return false; }, 100ms);
        EXPECT_EQ(mutations.value(QStringLiteral("documents:upsertDocument")), upserts) << "nothing sent, no retries";
        EXPECT_EQ(notices.size(), 1);
        // Being refused by the sync must not cost the local save: the whole text is still written
        // to the body file.
        EXPECT_EQ(bodyFile(*document), c.text);
    }
    document->content = QStringLiteral("small again");
    state->sync().save(document, document->content);
    // The refused saves may have raised the local version already, so the test compares the two
    // versions and does not name a number.
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == document->localVersion(); }));
    EXPECT_TRUE(document->syncRefusal().isEmpty());
}

// Spurious copies.

TEST_F(NoEditLostTest, anUploadWhoseAnswerWasLostBeforeARestartIsKnownForOurs)
{
    Document *document = uploaded(QStringLiteral("Memo"), QStringLiteral("v1"));
    // Sent as version 2, committed by the backend, and the process killed before the answer came.
    document->content = QStringLiteral("v2 typed here");
    // These steps rebuild by hand what the killed process left on disk: the new body, local
    // version 2, and a note that version 2 went out with the hash of this text. The cloud version
    // stays at 1, as no answer came.
    DocumentStorage::shared().write(document->content, *document);
    document->setLocalVersion(2);
    document->setSentUpload(2, Document::bodyHashOf(document->content));
    context().save();
    // The other device stands in for the lost upload: the backend now holds the same version and
    // the same text.
    upsert(otherDeviceOf(userText), document->id(), QStringLiteral("Memo"), QStringLiteral("v2 typed here"), 2);
    state->sync().forgetAll(); // what the killed process held in memory is gone

    runTask(state->mergeCloudDocuments(runTask(ConvexDocuments::getDocuments(*convex))));

    EXPECT_EQ(document->cloudVersion(), 2);
    // Back to 0: the note of an open upload is cleared once the merge has recognised the backend's
    // version 2 as this device's own.
    EXPECT_EQ(document->sentVersion(), 0);
    EXPECT_TRUE(copiesOf(QStringLiteral("Memo")).isEmpty());
    EXPECT_TRUE(copiesAnnounced.isEmpty());
    EXPECT_EQ(bodyFile(*document), QStringLiteral("v2 typed here"));
}

TEST_F(NoEditLostTest, aSameTextUploadTakesTheVersionTheBackendAnswersAndTheNextEditGoesUp)
{
    Document *document = uploaded(QStringLiteral("Poem"), QStringLiteral("v1"));
    // Another device typed the very same text and uploaded it at a higher version.
    upsert(otherDeviceOf(userText), document->id(), QStringLiteral("Poem"), QStringLiteral("same words"), 5);
    // The edit is made on version 1 while the backend is at 5. With equal texts there is nothing
    // to choose between, so no conflict copy may appear.
    document->content = QStringLiteral("same words");
    state->sync().save(document, document->content); // made on version 1: same text, so accepted
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == 5; }));
    // The local version must jump to 5 as well. Left at 2, the next edit would count up to 3,
    // behind the backend's 5, and look like a conflict; from 5 it goes up as 6.
    EXPECT_EQ(document->localVersion(), 5);

    document->content = QStringLiteral("same words, and then more");
    state->sync().save(document, document->content);
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == 6; }));
    EXPECT_EQ(backendDocuments().value(document->id()).content, QStringLiteral("same words, and then more"));
    EXPECT_TRUE(copiesOf(QStringLiteral("Poem")).isEmpty());
}

// Refused tokens.

TEST_F(NoEditLostTest, aSyncStalledByRefusedTokensIsShownAndEndsWithEveryTextOnceATokenIsTakenAgain)
{
    Document *document = uploaded(QStringLiteral("Notes"), QStringLiteral("v1"));
    state->sync().setRetryDelays(20ms, 40ms);
    QStringList refusals;
    // Counts the changes of the message, not the refused attempts. Retries come every few
    // milliseconds here, and the user should not be told again each time.
    QObject::connect(&state->sync(), &SyncManager::sessionRefusalChanged, &observer,
                     [&] { refusals.append(state->sync().sessionRefusal()); });
    refuseTokens();

    document->content = QStringLiteral("typed while refused");
    state->sync().save(document, document->content);
    ASSERT_TRUE(waitUntil([&] { return !state->sync().sessionRefusal().isEmpty(); }));
    EXPECT_TRUE(state->sync().sessionRefusal().contains(QStringLiteral("refused the session")))
        << state->sync().sessionRefusal().toStdString();
    // A second edit during the refusal. Once tokens are taken again, the backend has to end with
    // this text and not with the first one.
    document->content = QStringLiteral("typed while refused, and more");
    state->sync().save(document, document->content);
    waitUntil([] { return false; }, 60ms);
    // The backend has confirmed nothing since the first upload, and neither text may be marked as
    // sent.
    EXPECT_EQ(document->cloudVersion(), 1);

    takeTokensAgain();
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == document->localVersion(); }));
    EXPECT_TRUE(state->sync().sessionRefusal().isEmpty());
    // One signal when the message appeared and one when it went away, in spite of the retries
    // between them.
    EXPECT_EQ(refusals.size(), 2) << "shown once, cleared once";
    EXPECT_EQ(backendDocuments().value(document->id()).content, QStringLiteral("typed while refused, and more"));
    EXPECT_EQ(bodyFile(*document), QStringLiteral("typed while refused, and more"));
}

// Deletions sent again after a restart.

namespace {
// One run of the restart test; the flag says whether another device writes version 2 while this
// one is closed.
struct ResentDeletionCase
{
    const char *name;
    bool newerTextElsewhere;
};

// Lets the test framework print the case by its name and not as raw bytes. It finds the function
// through the type's namespace, so the two must stay together.
void PrintTo(const ResentDeletionCase &c, std::ostream *out)
{
    *out << c.name;
}

// Adds the parameter in a class of its own, so the tests of the base fixture still run once each.
class ResentDeletionTest : public NoEditLostTest, public ::testing::WithParamInterface<ResentDeletionCase>
{
};
} // namespace

TEST_P(ResentDeletionTest, aDeletionSentAgainAfterARestartGoesWithItsVersion)
{
    Document *document = uploaded(QStringLiteral("Draft"), QStringLiteral("v1"));
    const QUuid id = document->id();
    refuseTokens(); // the deletion cannot reach the backend before the quit
    state->deleteDocument(document);
    waitUntil([] { return false; }, 50ms);
    // The quit below is meaningful only while the deletion is still waiting to be sent.
    ASSERT_TRUE(state->sync().pendingDeletions().contains(id));
    // Destroys the object with all it holds in memory. The deletion and the version it was made on
    // must come back from what was stored.
    state.reset(); // quit
    // Written between quit and restart, so the backend is at version 2 when the deletion made on
    // version 1 arrives. Sent without its version, that deletion would remove a text the user
    // never saw.
    if (GetParam().newerTextElsewhere)
        upsert(otherDeviceOf(userText), id, QStringLiteral("Draft"), QStringLiteral("v2 written elsewhere"), 2);
    takeTokensAgain();

    state = makeState();
    // The connection from SetUp ended with the old state. It is made again before the sign-in,
    // which can already lead to a notice.
    QObject::connect(state.get(), &AppState::userNotice, &observer,
                     [this](const QString &notice) { notices.append(notice); });
    runTask(state->handleSignIn(user()));

    ASSERT_TRUE(waitUntil([&] { return !state->sync().pendingDeletions().contains(id); }));
    if (GetParam().newerTextElsewhere) {
        EXPECT_EQ(backendDocuments().value(id).content, QStringLiteral("v2 written elsewhere"));
        EXPECT_EQ(notices.size(), 1);
        // An ASSERT, because the next line dereferences the document. The body is waited for
        // separately.
        ASSERT_TRUE(waitUntil([&] { return storedDocument(id) != nullptr; })) << "the backend's list brings it back";
        EXPECT_TRUE(waitUntil([&] { return bodyFile(*storedDocument(id)) == QStringLiteral("v2 written elsewhere"); }));
    } else {
        // Nothing newer exists, so the deletion goes through and there is nothing to tell the
        // user.
        EXPECT_FALSE(backendDocuments().contains(id));
        EXPECT_TRUE(notices.isEmpty());
    }
}

// The case names become part of the test names, where the framework accepts letters, digits and
// underscores, hence no spaces in them.
INSTANTIATE_TEST_SUITE_P(NoEditLost, ResentDeletionTest,
                         ::testing::Values(ResentDeletionCase{"newerTextElsewhere", true},
                                           ResentDeletionCase{"nothingNewer", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A quit while a body could not be written, or was still being written.

TEST_F(NoEditLostTest, textTypedFastUntilTheQuitIsOnTheDiskAndGoesUpAtTheNextStart)
{
    Document *document = uploaded(QStringLiteral("Essay"), QStringLiteral("v1"));
    // The id and the path are taken now, so that nothing after the quit depends on the document
    // object.
    const QUuid id = document->id();
    const QString path = document->fileURL().toLocalFile();
    QString typed = QStringLiteral("v1");
    DurableFile::setSyncCall([](int descriptor) {
        std::this_thread::sleep_for(20ms); // a slow disk: the quit comes while the writer works
        return ::fsync(descriptor);
    });
    // Twenty saves in a row without a pass of the event loop. With 20 ms for a flush the writer
    // falls behind, and the final text is "v1" followed by twenty x.
    for (int key = 0; key < 20; ++key) {
        typed.append(QLatin1Char('x'));
        document->content = typed;
        state->sync().save(document, typed);
    }
    // A precondition: with an idle writer the quit would have nothing to wait for and the test
    // would show nothing.
    ASSERT_TRUE(DocumentStorage::shared().writer().isWriting(id));

    // Destroying the state must not return before the last text is on the disk. The slow flush is
    // removed afterwards, so that it covers the whole quit.
    state.reset(); // the quit
    DurableFile::setSyncCall(nullptr);

    EXPECT_EQ(readBodyFile(path), typed);
    state = makeState(); // the next start
    runTask(state->handleSignIn(user()));
    // Nobody types after the restart; the sign-in alone has to notice that the backend is behind
    // and send the text.
    EXPECT_TRUE(waitUntil([&] { return backendDocuments().value(id).content == typed; }));
}

namespace {
/// The flushes to the disk while typing, by whether the main thread made them.
std::atomic_int mainThreadFlushes{0};
// Atomic, because flushes may happen on several threads while the main thread types.
std::atomic_int otherThreadFlushes{0};

// Compares with the thread the application object lives in, which is the main thread of the test
// program.
void countFlush()
{
    (QThread::currentThread() == QCoreApplication::instance()->thread() ? mainThreadFlushes : otherThreadFlushes)++;
}

// Counts the flush and then really makes it, so the body files are handled as usual.
int countedBodySync(int descriptor)
{
    countFlush();
    return ::fsync(descriptor);
}

// True stands for a flush that may go on; a hook returning false makes it fail.
bool countedStoreSync()
{
    countFlush();
    return true;
}

bool slowStoreSync()
{
    std::this_thread::sleep_for(30ms);
    return true;
}

/// The localVersion the store's file holds for the document, read through a connection of its own.
qint64 localVersionOnDisk(const QString &storePath, const QUuid &id)
{
    // Stays -1 if the query fails or finds no row, a value no real version has.
    qint64 version = -1;
    {
        // A named connection of its own sees committed data only, not what the application still
        // holds in memory. It lives in an inner block because Qt wants the database and query
        // objects gone before the connection is removed.
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("onDisk"));
        db.setDatabaseName(storePath);
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT \"localVersion\" FROM \"Document\" WHERE \"id\" = ?"));
        query.addBindValue(Uuid::text(id));
        if (query.exec() && query.next())
            version = query.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("onDisk"));
    return version;
}
} // namespace

TEST_F(NoEditLostTest, typingNeverWaitsForTheDiskOnTheMainThread)
{
    // No upload within the test: the embedded backend's own disk work is not the typing's.
    state = std::make_unique<AppState>(context(), *convex, AppStateOptions{defaults.get(), 1h});
    adoptUser();
    Document *document = storedDocument(QStringLiteral("Essay"), QStringLiteral("v1"));
    // The record made for this test is flushed before counting starts, so only the typing's
    // flushes are measured.
    context().finishCommits();
    // The counters are globals and would carry over from one run of the test to the next.
    mainThreadFlushes = 0;
    otherThreadFlushes = 0;
    DurableFile::setSyncCall(&countedBodySync);
    StoreVfs::setSyncHook(&countedStoreSync);
    QString typed = QStringLiteral("v1");
    for (int key = 0; key < 20; ++key) {
        typed.append(QLatin1Char('x'));
        document->content = typed;
        state->sync().save(document, typed);
        waitUntil([] { return false; }, 5ms); // a typist's pace: the saves' outcomes come in between the keys
    }
    // Both writers run empty before the hooks are taken away, so that late flushes are counted too
    // and the store's file is complete for the last check.
    DocumentStorage::shared().writer().finishAll();
    context().finishCommits();
    DurableFile::setSyncCall(nullptr);
    StoreVfs::setSyncHook(nullptr);
    EXPECT_EQ(mainThreadFlushes, 0);
    // Guards the check above: without any counted flush, zero on the main thread would mean
    // nothing.
    EXPECT_GT(otherThreadFlushes, 0);
    // Moving the work to other threads must not lose the end of it: the last version in memory is
    // also the one on the disk.
    EXPECT_EQ(localVersionOnDisk(container->filePath(), document->id()), document->localVersion());
}

TEST_F(NoEditLostTest, aQuitRightAfterTypingFindsTheStoreCommitted)
{
    Document *document = uploaded(QStringLiteral("Essay"), QStringLiteral("v1"));
    const QUuid id = document->id();
    context().finishCommits();
    StoreVfs::setSyncHook(&slowStoreSync); // the quit comes while the store's writer works
    document->content = QStringLiteral("v1 and more");
    state->sync().save(document, document->content);
    // Waits for the body alone. The store's commit, slowed to at least 30 ms a flush, is what the
    // quit then has to wait for.
    ASSERT_TRUE(waitUntil([&] { return !DocumentStorage::shared().writer().isWriting(id); }));
    // Remembered before the quit to compare with the file afterwards; being above 1 shows that the
    // edit did raise the version.
    const qint64 typedVersion = document->localVersion();
    ASSERT_GT(typedVersion, 1);

    state.reset(); // the quit
    StoreVfs::setSyncHook(nullptr);

    EXPECT_EQ(localVersionOnDisk(container->filePath(), id), typedVersion);
}

TEST_F(NoEditLostTest, aTextThatCouldNotBeWrittenAtQuitIsKeptAndRestoredAtTheNextStart)
{
    Document *document = uploaded(QStringLiteral("Essay"), QStringLiteral("v1"));
    const QString path = document->fileURL().toLocalFile();
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/blocker"))); // a full disk
    document->content = QStringLiteral("typed on a full disk");
    state->sync().save(document, document->content);
    ASSERT_TRUE(waitUntil([&] { return state->sync().unwrittenBodies().contains(document->id()); }));

    // The text exists only in memory and would end with the process. This call writes it to a file
    // of its own and returns the path.
    const QStringList kept = state->keepUnwrittenTexts(); // at quit: the user is told these paths
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept.first().startsWith(QDir(dataDir()).filePath(QStringLiteral("Unsaved")))) << kept.first().toStdString();
    // The file name begins with the document's title, so the user can recognise the text outside
    // the application.
    EXPECT_TRUE(QFileInfo(kept.first()).fileName().startsWith(QStringLiteral("Essay "))) << kept.first().toStdString();
    state.reset();

    state = makeState(); // the next start; the body file is still blocked
    // Connected before the sign-in, during which the kept text is taken back and announced. Only
    // the third argument, the text for the user, is collected.
    QObject::connect(state.get(), &AppState::conflictCopyMade, &observer,
                     [this](const QString &, const QString &, const QString &notice) { notices.append(notice); });
    runTask(state->handleSignIn(user()));

    // The document's own file is still blocked, so the text has to come back as the body of
    // another document.
    EXPECT_TRUE(isKept(QStringLiteral("typed on a full disk")));
    // The kept file goes once its text is in the library; otherwise each further start would make
    // one more copy.
    EXPECT_FALSE(QFile::exists(kept.first())) << "taken back once";
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains(QStringLiteral("\"Essay "))) << notices.first().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const QHash<QUuid, DocumentResponse> backend = backendDocuments();
        return std::any_of(backend.cbegin(), backend.cend(),
                           [](const DocumentResponse &r) { return r.content == QStringLiteral("typed on a full disk"); });
    }));
}

TEST_F(NoEditLostTest, aQuitCopyThatTheFullDataDiskCannotTakeIsKeptWholeInTheCacheFolder)
{
    // Needs a real small disk that can be filled. Where the system does not provide one, the test
    // is skipped and gives the reason.
    SmallFilesystem disk;
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    Document *document = uploaded(QStringLiteral("Essay"), QStringLiteral("v1"));
    const QString path = document->fileURL().toLocalFile();
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/blocker")));
    // 21 + 10,000 = 10,021 characters, all ASCII, so the number of characters equals the bytes in
    // the file. The size check further down relies on this.
    const QString typed = QStringLiteral("typed on a full disk ") + QString(10'000, QLatin1Char('w'));
    document->content = typed;
    state->sync().save(document, document->content);
    ASSERT_TRUE(waitUntil([&] { return state->sync().unwrittenBodies().contains(document->id()); }));
    // The data folder's copies go to the full disk; the installation (its data folder) stays the same.
    const QString fullPlace = QDir(disk.path()).filePath(QStringLiteral("Unsaved"));
    ASSERT_TRUE(QDir().mkpath(fullPlace));
    // The link sends the first choice of place to the small disk. The folder behind it is made
    // before the disk is filled, since a full disk might not take it.
    ASSERT_TRUE(QFile::link(fullPlace, QDir(dataDir()).filePath(QStringLiteral("Unsaved"))));
    disk.fill();

    const QStringList kept = state->keepUnwrittenTexts(); // at quit: the user is told these paths

    // A copy that broke off must be removed again. Left there, it could be taken at the next start
    // for the whole text.
    EXPECT_TRUE(filesBelow(disk.path()).filter(QStringLiteral("Unsaved")).isEmpty()) << "no empty copy is left";
    ASSERT_EQ(kept.size(), 1);
    // The second choice is the cache folder. The size shows that the text arrived there complete.
    EXPECT_TRUE(kept.first().startsWith(QDir::cleanPath(Paths::cacheDir()) + QStringLiteral("/Unsaved ")))
        << kept.first().toStdString();
    EXPECT_EQ(QFileInfo(kept.first()).size(), typed.size());
    state.reset();

    state = makeState(); // the next start
    runTask(state->handleSignIn(user()));
    // The next start has to look in the cache folder as well as in the data folder, and removes
    // the file after taking its text back.
    EXPECT_TRUE(isKept(typed));
    EXPECT_FALSE(QFile::exists(kept.first())) << "taken back once, whole";
}
