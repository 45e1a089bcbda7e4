/*
 * Checks how a list of records from the backend is merged into the local store, and how such lists
 * are loaded and followed. Most tests store documents with chosen version counters, pass a
 * handmade list to mergeCloudDocuments and compare the store, the body files and the counters
 * afterwards. The load tests go through handleSignIn and loadDocuments, some over a connector
 * whose subscriptions bring no list. One rule runs through them: absence from a list removes a
 * document only if a list really arrived and the document is uploaded, settled and not just
 * received.
 */
#include "support/AppStateFixture.h"
#include "app/backend/DocumentResponses.h"

#include "app/state/SyncManager.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/BackendConnector.h"

#include <QJsonValue>

namespace {
// Merged documents are compared with this value, so it has to be the same instant as the update
// time that cloudRecord puts into its records.
const QDateTime recordUpdatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

/// Subscriptions that were opened and never answered.
using OpenFeeds = QList<StreamContinuation<QJsonValue>>;

/// A client whose every subscription ends at once without a value (or, given a list of open feeds, never
/// delivers one), as a subscription cut off by a lost session does.
class EmptyHandedClient : public BackendClient
{
public:
    // A null pointer selects streams that end at once. Otherwise the list belongs to the
    // connector, which must outlive the client.
    explicit EmptyHandedClient(OpenFeeds *open) : m_open(open) {}

    QCoro::Task<void> loginFromCache() override { return appstatefixture::nothing(); }
    QCoro::Task<void> login() override { return appstatefixture::nothing(); }
    QCoro::Task<void> logout() override { return appstatefixture::nothing(); }
    AsyncStream<QJsonValue> subscribe(const QString &, const std::optional<QJsonObject> &) override
    {
        auto [stream, feed] = AsyncStream<QJsonValue>::make();
        // Keeping the feed holds the stream open without a value, so a reader waits until its own
        // timeout; finishing it ends the reading loop at once.
        if (m_open)
            m_open->append(feed);
        else
            feed.finish();
        // A structured binding is not moved implicitly on return, so the move has to be spelled
        // out.
        return std::move(stream);
    }
    QCoro::Task<void> mutation(const QString &, const std::optional<QJsonObject> &) override
    {
        return appstatefixture::nothing();
    }
    QCoro::Task<QJsonValue> mutationWithResult(const QString &, const std::optional<QJsonObject> &) override
    {
        return nullValue();
    }
    QCoro::Task<QJsonValue> action(const QString &, const std::optional<QJsonObject> &) override { return nullValue(); }
    ConnectionState connectionState() const override { return ConnectionState::connected; }

private:
    // A coroutine that completes without waiting, so that calls other than subscriptions succeed
    // with a null result and cannot hold up a test.
    static QCoro::Task<QJsonValue> nullValue() { co_return QJsonValue(QJsonValue::Null); }

    OpenFeeds *m_open;
};

class EmptyHandedConnector : public BackendConnector
{
public:
    explicit EmptyHandedConnector(bool endsAtOnce) : m_endsAtOnce(endsAtOnce) {}
    ~EmptyHandedConnector() override
    {
        // Readers of the streams left open would otherwise wait on after the connector is gone.
        // The const view keeps the loop from detaching the list.
        for (const StreamContinuation<QJsonValue> &feed : std::as_const(m_open))
            feed.finish();
        waitUntil([] { return false; }, std::chrono::milliseconds(20)); // lets the readers end
        // Objects released with deleteLater go now, while the members they may depend on still
        // exist, and not during a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<BackendClient> createClient(const QString &, CredentialSource) override
    {
        // Each client gets a pointer to the connector's own list, so all open feeds can be
        // finished from one place.
        return std::make_unique<EmptyHandedClient>(m_endsAtOnce ? nullptr : &m_open);
    }

private:
    bool m_endsAtOnce;
    OpenFeeds m_open;
};
} // namespace

class CloudMergeTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        // A text saved before a merge still waits for its upload when the merge runs, however slow the machine.
        stateUploadDebounce = std::chrono::seconds(10);
        // Runs after the debounce is set, because the state is created in here and a later change
        // would not reach its upload timer.
        AppStateFixture::SetUp();
        adoptUser();
    }

    /// Makes a document arrive from the backend now, so that its insertion time is the clock's.
    Document *receivedDocument(const QString &title, qint64 version)
    {
        const QUuid id = Uuid::random();
        // The list names this one record, so uploaded and settled documents already in the store
        // count as gone from the backend during this call.
        runTask(state->mergeCloudDocuments({cloudRecord(Uuid::text(id), title, QStringLiteral("body of ") + title, version)}));
        return storedDocument(id);
    }
};

struct UpdateCase
{
    const char *name;
    // Used for both counters, so a case starts out settled; only a waiting text makes it differ.
    qint64 localVersion;
    bool textWaits;
    std::optional<QString> localBody; // none: no body file
    QString backendBody;
    bool updated;
    // Here and in localBody, QString() means a file that exists and is empty, while std::nullopt
    // means no file.
    std::optional<QString> bodyAfter;
};

TEST_F(CloudMergeTest, aMatchedDocumentTakesTheBackendsVersionOnlyWhenItIsNewerAndNothingWaits)
{
    const UpdateCase cases[] = {
        {"newer backend version", 3, false, QStringLiteral("local"), QStringLiteral("cloud"), true,
         QStringLiteral("cloud")},
        {"text waits for upload on an older version: the backend's text wins, the local one is copied", 3, true,
         QStringLiteral("local"), QStringLiteral("cloud"), true, QStringLiteral("cloud")},
        {"same version", 5, false, QStringLiteral("local"), QStringLiteral("cloud"), false, QStringLiteral("local")},
        {"local is newer", 6, false, QStringLiteral("local"), QStringLiteral("cloud"), false, QStringLiteral("local")},
        {"empty backend body keeps the local text", 3, false, QStringLiteral("local"), QString(), true,
         QStringLiteral("local")},
        {"empty backend body over an empty file", 3, false, QString(), QString(), true, QString()},
        {"missing body file takes the backend body", 3, false, std::nullopt, QStringLiteral("cloud"), true,
         QStringLiteral("cloud")},
    };
    for (const UpdateCase &test : cases) {
        SCOPED_TRACE(test.name);
        // The matched document ends each case settled and is removed here, so the next case starts
        // with its own document.
        runTask(state->clearLocalDocuments());
        Document *local = storedDocument(QStringLiteral("Old title"), test.localBody, test.localVersion,
                                         test.localVersion);
        if (test.textWaits) {
            // In the waiting case 3 becomes 2 and the save makes it 3 again, level with
            // cloudVersion. The counters then look settled, and the waiting text alone shows that
            // something is unsent.
            local->setLocalVersion(local->localVersion() - 1); // the save below raises it again
            state->sync().save(local, QStringLiteral("waiting"));
        }
        // Read after the save, which changes the counter.
        const qint64 versionBefore = local->localVersion();
        // Version 5 is newer than the cases at 3, equal to the one at 5 and older than the one at
        // 6. The new title, context and folder below show whether the record's fields were taken,
        // apart from its text.
        DocumentResponse record = cloudRecord(*local, test.backendBody, 5);
        record.title = QStringLiteral("New title");
        record.context = QStringLiteral("notes");
        const QUuid folder = Uuid::random();
        record.folderId = Uuid::text(folder);

        runTask(state->mergeCloudDocuments({record}));

        if (test.updated) {
            EXPECT_EQ(local->title(), QStringLiteral("New title"));
            EXPECT_EQ(local->context(), std::optional<QString>(QStringLiteral("notes")));
            EXPECT_EQ(local->folderId(), folder);
            EXPECT_EQ(local->updatedAt(), recordUpdatedAt);
            EXPECT_EQ(local->localVersion(), 5);
            EXPECT_EQ(local->cloudVersion(), 5);
            EXPECT_EQ(local->folderPath(), QStringLiteral("/"));
        } else {
            EXPECT_EQ(local->title(), QStringLiteral("Old title"));
            EXPECT_EQ(local->localVersion(), versionBefore);
        }
        if (test.bodyAfter) {
            // Qt treats a null and an empty QString as equal, so an expected QString() matches the
            // text of an empty file.
            EXPECT_EQ(bodyFile(*local), test.bodyAfter);
        }
        // Counts this one document and not the whole store, because the waiting case also leaves a
        // conflict copy there.
        EXPECT_EQ(storedDocuments().count(local), 1);
    }
}

TEST_F(CloudMergeTest, aRecordIsMatchedByItsParsedIdOrElseByTitleAndFolderPath)
{
    struct MatchCase
    {
        const char *name;
        std::optional<QString> swiftDataId; // "<local>": the local document's id in lower case
        QString title;
        bool matchesLocal;
    };
    const MatchCase cases[] = {
        {"id in lower case", QStringLiteral("<local>"), QStringLiteral("Other title"), true},
        {"no id, same title and path", std::nullopt, QStringLiteral("Shared title"), true},
        {"id that is not a UUID, same title and path", QStringLiteral("doc-17"), QStringLiteral("Shared title"), true},
        {"no id, another title", std::nullopt, QStringLiteral("Another"), false},
    };
    for (const MatchCase &test : cases) {
        SCOPED_TRACE(test.name);
        // A matched document ends at version 2 on both counters and is cleared here. The case
        // without a match leaves a document that was never uploaded, which clearing keeps, so it
        // has to stay last for the sizes below to hold.
        runTask(state->clearLocalDocuments());
        // Never uploaded, so that its absence from the list cannot delete it, and holding the backend's text,
        // so that a match takes the backend's version without a conflict copy.
        Document *local = storedDocument(QStringLiteral("Shared title"), QStringLiteral("cloud"), 1, 0);
        // The local id is not known until the document is stored, so the placeholder in the table
        // is replaced here.
        const std::optional<QString> swiftDataId =
            test.swiftDataId == QStringLiteral("<local>") ? Uuid::text(local->id()).toLower() : test.swiftDataId;

        runTask(state->mergeCloudDocuments({cloudRecord(swiftDataId, test.title, QStringLiteral("cloud"), 2)}));

        const QList<Document *> stored = storedDocuments();
        if (test.matchesLocal) {
            ASSERT_EQ(stored.size(), 1);
            EXPECT_EQ(stored.first(), local);
            EXPECT_EQ(local->localVersion(), 2);
            EXPECT_EQ(bodyFile(*local), QStringLiteral("cloud"));
        } else {
            ASSERT_EQ(stored.size(), 2);
            // Makes no assumption about the order in which the store returns the two documents.
            Document *inserted = stored.first() == local ? stored.last() : stored.first();
            // A record without an id still needs one locally, and it must not be the id of the
            // document it failed to match.
            EXPECT_NE(inserted->id(), local->id());
            EXPECT_EQ(inserted->title(), QStringLiteral("Another"));
        }
    }
}

TEST_F(CloudMergeTest, aDocumentOnlyTheBackendHasIsInsertedWithTheBackendsFields)
{
    const QUuid id = Uuid::random();
    const QUuid folder = Uuid::random();
    DocumentResponse record = cloudRecord(Uuid::text(id), QStringLiteral("From the backend"), QStringLiteral("text"), 7,
                                          QStringLiteral("/Work"));
    record.folderId = Uuid::text(folder);
    record.context = QStringLiteral("a plan");

    runTask(state->mergeCloudDocuments({record}));

    Document *inserted = storedDocument(id);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(inserted->userId(), owner());
    EXPECT_EQ(inserted->title(), QStringLiteral("From the backend"));
    EXPECT_EQ(inserted->folderPath(), QStringLiteral("/Work"));
    EXPECT_EQ(inserted->folderId(), folder);
    EXPECT_EQ(inserted->context(), std::optional<QString>(QStringLiteral("a plan")));
    // All three version fields start at the record's 7, so the new document counts as settled and
    // is not sent back.
    EXPECT_EQ(inserted->version(), 7);
    EXPECT_EQ(inserted->localVersion(), 7);
    EXPECT_EQ(inserted->cloudVersion(), 7);
    EXPECT_EQ(inserted->updatedAt(), recordUpdatedAt);
    // The creation time comes from the record and not from the moment of insertion, which is why
    // the age check in the merge needs a time of its own.
    EXPECT_EQ(inserted->createdAt(), QDateTime::fromMSecsSinceEpoch(qint64(recordCreatedAtMs), Qt::UTC));
    EXPECT_EQ(bodyFile(*inserted), QStringLiteral("text"));
    EXPECT_EQ(state->documents(), QList<Document *>{inserted});
    EXPECT_FALSE(state->isLoadingDocuments());
}

TEST_F(CloudMergeTest, recordsThatAreDeletedPendingOrOfAnotherUserAreNotInserted)
{
    const QUuid pending = Uuid::random();
    // Deleted here while the backend still lists it: inserting the record would bring back a
    // document the user has removed.
    state->sync().addPendingDeletion(pending);
    DocumentResponse deleted = cloudRecord(Uuid::text(Uuid::random()), QStringLiteral("Deleted"), QString(), 1);
    // The value is far in the past and has no meaning of its own; that the field is set is what
    // marks the record as deleted.
    deleted.deletedAt = 1.0;
    DocumentResponse foreign = cloudRecord(Uuid::text(Uuid::random()), QStringLiteral("Foreign"), QString(), 1);
    foreign.userId = QStringLiteral("someone_else");

    runTask(state->mergeCloudDocuments({cloudRecord(Uuid::text(pending), QStringLiteral("Pending"), QString(), 1), deleted,
                                foreign}));

    EXPECT_TRUE(storedDocuments().isEmpty());
}

TEST_F(CloudMergeTest, twoRecordsWithOneIdLeaveOneDocument)
{
    const QString id = Uuid::text(Uuid::random());

    // Both records carry version 1 and neither id is in the store beforehand, so the second has to
    // be recognised against the first within the same merge.
    runTask(state->mergeCloudDocuments({cloudRecord(id, QStringLiteral("First"), QStringLiteral("1"), 1),
                                cloudRecord(id, QStringLiteral("Second"), QStringLiteral("2"), 1)}));
    // Reads the list afresh from the store, so that a duplicate there could not hide behind an
    // older list.
    state->reloadDocuments();

    EXPECT_EQ(state->documents().size(), 1);
    EXPECT_EQ(storedDocuments().size(), 1);
}

TEST_F(CloudMergeTest, aDocumentGoneFromTheBackendIsDeletedOnlyWhenUploadedSettledAndOld)
{
    struct GoneCase
    {
        const char *name;
        qint64 cloudVersion; // the document is at localVersion 4
        bool textWaits;
        qint64 ageSeconds;
        bool deleted;
    };
    const GoneCase cases[] = {
        {"uploaded, settled and old", 4, false, 31, true},
        {"exactly 30 s in the store", 4, false, 30, true},
        {"29 s in the store", 4, false, 29, false},
        {"never uploaded", 0, false, 31, false},
        {"changes not uploaded", 3, false, 31, false},
        {"text waits for upload", 4, true, 31, false},
    };
    for (const GoneCase &test : cases) {
        SCOPED_TRACE(test.name);
        // Arrives through a merge and not through storedDocument, because the age under test runs
        // from the insertion time that a merge records.
        Document *document = receivedDocument(QStringLiteral("Gone"), 3);
        ASSERT_NE(document, nullptr);
        document->setLocalVersion(4);
        document->setCloudVersion(test.cloudVersion);
        if (test.textWaits)
            state->sync().save(document, QStringLiteral("waiting"));
        // The save raised 4 to 5. Back at 4, equal to cloudVersion, the waiting text is the one
        // thing left that can protect the document.
        document->setLocalVersion(4); // as after an upload that finished while the text still waits
        // The clock counts in milliseconds: 31 becomes 31,000. The limit is inclusive, so a
        // document aged exactly 30 seconds is deleted and one aged 29 is spared.
        clock.advance(test.ageSeconds * 1000);

        // An empty list says that the backend has no documents for this user, which makes the one
        // in the store a candidate for deletion.
        runTask(state->mergeCloudDocuments({}));

        EXPECT_EQ(storedDocument(document->id()) == nullptr, test.deleted);
        EXPECT_EQ(bodyFile(*document).has_value(), !test.deleted);
        // A text still waiting would make the clearing below keep the document, and its upload
        // could run into the next case.
        state->sync().forget(document->id());
        runTask(state->clearLocalDocuments());
    }
}

TEST_F(CloudMergeTest, aDocumentListedUnderItsIdInAnotherLetterCaseIsNotGone)
{
    // Uploaded and settled at 2, so it would be deleted if the merge took it for missing;
    // documents made by storedDocument get no grace period.
    Document *local = storedDocument(QStringLiteral("Local title"), QStringLiteral("local"), 2, 2);
    DocumentResponse record = cloudRecord(*local, QStringLiteral("cloud"), 2);
    record.swiftDataId = record.swiftDataId->toLower();
    // With another title the fallback to title and folder path cannot match, which leaves the id
    // compared without regard to letter case.
    record.title = QStringLiteral("Renamed elsewhere");

    runTask(state->mergeCloudDocuments({record}));

    EXPECT_EQ(storedDocuments(), QList<Document *>{local});
    // The versions are equal, so the match keeps the local text as well as the document.
    EXPECT_EQ(bodyFile(*local), QStringLiteral("local"));
}

TEST_F(CloudMergeTest, aDocumentReceivedWithAnOldCreationDateIsSparedForItsFirstSeconds)
{
    Document *received = receivedDocument(QStringLiteral("Fresh"), 2);
    // Created more than a year before the clock's time, so a grace period measured from createdAt
    // would be long over. It must run from the insertion.
    ASSERT_LT(received->createdAt(), clock.now().addYears(-1));

    runTask(state->mergeCloudDocuments({}));

    EXPECT_EQ(storedDocument(received->id()), received);
}

TEST_F(CloudMergeTest, aRecordMarkedDeletedCountsAsAbsent)
{
    Document *local = storedDocument(QStringLiteral("Marked"), QStringLiteral("local"), 2, 2);
    // Version 9 is newer than the local 2, yet its text is not taken: the deletion mark is looked
    // at before the version.
    DocumentResponse marked = cloudRecord(*local, QStringLiteral("newer"), 9);
    marked.deletedAt = recordUpdatedAtMs;

    runTask(state->mergeCloudDocuments({marked}));

    EXPECT_EQ(storedDocument(local->id()), nullptr);
    EXPECT_FALSE(bodyFile(*local));
}

TEST_F(CloudMergeTest, otherUsersDocumentsAreRemovedWithTheirBodyFiles)
{
    // Never uploaded, so the empty list cannot delete it. What the merge removes below goes
    // because of its owner.
    Document *mine = storedDocument(QStringLiteral("Mine"), QStringLiteral("m"), 1, 0);
    Document *theirs =
        storedDocument(QStringLiteral("Theirs"), QStringLiteral("t"), 1, 1, deterministicUUID(QStringLiteral("other")));

    runTask(state->mergeCloudDocuments({}));

    EXPECT_EQ(storedDocuments(), QList<Document *>{mine});
    EXPECT_FALSE(bodyFile(*theirs));
    EXPECT_EQ(state->documents(), QList<Document *>{mine});
}

TEST_F(CloudMergeTest, withNobodySignedInAMergeChangesNothing)
{
    state->setCurrentUser(std::nullopt);
    // Uploaded and settled, so with a user signed in the list below, which does not name it, would
    // remove it. Neither that nor the insertion may happen here.
    Document *local = storedDocument(QStringLiteral("Kept"), QStringLiteral("k"), 1, 1);

    runTask(state->mergeCloudDocuments({cloudRecord(Uuid::text(Uuid::random()), QStringLiteral("New"), QString(), 1)}));

    EXPECT_EQ(storedDocuments(), QList<Document *>{local});
}

class DocumentLoadTest : public AppStateFixture
{
protected:
    /// The state signed in over the given connector; its live subscription runs there too.
    void signInOver(BackendConnector &other, std::chrono::milliseconds loadTimeout)
    {
        // The state refers to the gateway, so it has to go before the gateway is replaced.
        state.reset();
        convex = makeTestGateway(QStringLiteral("local:"), other);
        state = makeState(loadTimeout);
        // Signed in at once; the backend's part of the sign-in may never answer here.
        state->handleSignIn(user());
    }
};

TEST_F(DocumentLoadTest, aReadThatEndsWithoutAListOrTimesOutDeletesNothing)
{
    struct LoadCase
    {
        const char *name;
        bool endsAtOnce;
    };
    for (const LoadCase &test : {LoadCase{"ends without a list", true}, LoadCase{"never answers", false}}) {
        SCOPED_TRACE(test.name);
        EmptyHandedConnector emptyHanded(test.endsAtOnce);
        // A short timeout keeps the case that never answers quick, since there the load can end in
        // no other way.
        signInOver(emptyHanded, std::chrono::milliseconds(50));
        // At 3 on both counters a real empty list would delete it, so its survival shows that a
        // failed read is not taken for an empty list.
        Document *uploaded = storedDocument(QStringLiteral("Uploaded"), QStringLiteral("text"), 3, 3);

        runTask(state->loadDocuments());

        EXPECT_EQ(storedDocument(uploaded->id()), uploaded);
        EXPECT_EQ(bodyFile(*uploaded), QStringLiteral("text"));
        // The flag has to fall after a failed read too, or the state would look as if it were
        // loading for good.
        EXPECT_FALSE(state->isLoadingDocuments());
        // State first, then gateway, and both before the connector leaves scope at the end of this
        // pass, because its clients point into its list of feeds.
        state.reset();
        convex.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DocumentLoadTest, anEmptyListFromTheBackendDeletesUploadedDocuments)
{
    runTask(state->handleSignIn(user()));
    Document *uploaded = storedDocument(QStringLiteral("Uploaded"), QStringLiteral("text"), 3, 3);

    // The counterpart of the failed reads above: the backend answers with a list that is truly
    // empty, so the same kind of document is deleted.
    runTask(state->loadDocuments());

    EXPECT_EQ(storedDocument(uploaded->id()), nullptr);
    EXPECT_FALSE(state->isLoadingDocuments());
}

TEST_F(DocumentLoadTest, signedOutTheLoadDoesNothing)
{
    // The state knows a user here, but handleSignIn has not run, so there is no session to load
    // with.
    adoptUser();
    Document *uploaded = storedDocument(QStringLiteral("Uploaded"), QStringLiteral("text"), 3, 3);
    int clientsBuilt = 0;
    onGatewayClientsChanged(*convex, [&] { ++clientsBuilt; });

    runTask(state->loadDocuments());

    EXPECT_EQ(storedDocument(uploaded->id()), uploaded);
    // No client was built, so the load stopped before it reached the backend and not because of an
    // answer from it.
    EXPECT_EQ(clientsBuilt, 0);
    EXPECT_FALSE(state->isLoadingDocuments());
}

TEST_F(DocumentLoadTest, theLiveSubscriptionMergesEveryChangeUntilStopped)
{
    runTask(state->handleSignIn(user()));
    ASSERT_TRUE(state->hasDocumentSubscription());
    BackendClient &device = otherDeviceOf(userText);
    const QUuid id = Uuid::random();

    upsert(device, id, QStringLiteral("Elsewhere"), QStringLiteral("first"), 1);
    // The change comes from another device and no load is called here; the subscription alone has
    // to bring it in.
    ASSERT_TRUE(waitUntil([&] { return listed(QStringLiteral("Elsewhere")); }));
    Document *received = listed(QStringLiteral("Elsewhere"));
    EXPECT_EQ(bodyFile(*received), QStringLiteral("first"));

    upsert(device, id, QStringLiteral("Elsewhere"), QStringLiteral("second"), 2);
    // Version 2 is newer than the received 1, so the text is replaced. The merge updates the
    // existing object, which is why the earlier pointer still serves.
    ASSERT_TRUE(waitUntil([&] { return bodyFile(*received) == QStringLiteral("second"); }));

    state->stopDocumentSubscription();
    EXPECT_FALSE(state->hasDocumentSubscription());
    upsert(device, id, QStringLiteral("Elsewhere"), QStringLiteral("third"), 3);
    // Runs the event loop for 100 ms so that a subscription still alive would have time to deliver
    // the third text.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(bodyFile(*received), QStringLiteral("second"));
}

TEST_F(CloudMergeTest, aListOlderThanTheFirstUploadOfADocumentDoesNotRemoveIt)
{
    // Written in an earlier session and never uploaded: the list below was made before its upload arrived.
    Document *local = storedDocument(QStringLiteral("Written offline"), QStringLiteral("offline text"), 1, 0);
    for (const bool confirmedWhileMerging : {true, false}) {
        SCOPED_TRACE(confirmedWhileMerging ? "confirmed while the merge writes bodies" : "confirmed before it");
        // The first pass leaves the counter at 1, so it is set back for the second to start from a
        // document never uploaded.
        local->setCloudVersion(0);
        QCoro::Task<void> merging;
        if (confirmedWhileMerging) {
            // A QCoro task starts running when it is called, so the merge has already begun when
            // the upload is confirmed below. The other record gives it a body to write, and it
            // waits there.
            merging = state->mergeCloudDocuments({cloudRecord(Uuid::text(Uuid::random()), QStringLiteral("Other"),
                                                              QStringLiteral("o"), 1)});
            state->sync().confirmUpload(local, 1);
        } else {
            // Now both counters are 1 and the document looks settled, though the empty list does
            // not name it. The merge must still see that the list may predate this first upload.
            state->sync().confirmUpload(local, 1);
            merging = state->mergeCloudDocuments({});
        }
        runTask(std::move(merging));

        EXPECT_EQ(storedDocument(local->id()), local);
        EXPECT_EQ(bodyFile(*local), QStringLiteral("offline text"));
    }
}
