// A merge of many documents works on the UI thread in stretches, with the event loop running in between: its
// result must not depend on where the stretches end, and nothing the user does in between may be lost.

#include "support/AppStateFixture.h"
#include "app/backend/DocumentResponses.h"

#include "app/state/SyncManager.h"
#include "platform/store/ModelContainer.h"

#include <tuple>

namespace {
using namespace std::chrono_literals;

/// What a document of the list looks like after a merge: its title, versions and body file.
using DocumentState = std::tuple<QString, qint64, qint64, std::optional<QString>>;

/// An upload wait longer than any test: a text saved in a test stays unsent.
constexpr auto noUpload = 1h;

QStringList temporariesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.tmp")}, QDir::Files);
}
} // namespace

class MergeInStretchesTest : public AppStateFixture
{
protected:
    /// An application state whose merges pause after every step and write their bodies in batches of two.
    /// A state whose merges place one body per stretch, with the given pause between stretches.
    std::unique_ptr<AppState> slicedState(ModelContext &store, std::chrono::milliseconds pause = 0ms)
    {
        auto sliced = std::make_unique<AppState>(store, *convex,
                                                 AppStateOptions{.defaults = defaults.get(),
                                                                 .uploadDebounce = noUpload,
                                                                 .mergeStretch = 0us,
                                                                 .mergePause = pause,
                                                                 .mergeBodiesPerBatch = 2});
        sliced->setCurrentUser(user());
        return sliced;
    }

    std::unique_ptr<AppState> wholeState(ModelContext &store)
    {
        auto whole = std::make_unique<AppState>(store, *convex,
                                                AppStateOptions{.defaults = defaults.get(),
                                                                .uploadDebounce = noUpload,
                                                                .mergeStretch = 1h,
                                                                .mergeBodiesPerBatch = 1'000'000});
        whole->setCurrentUser(user());
        return whole;
    }

    /// A document put straight into the store, with its body file.
    Document *storedIn(ModelContext &store, const QString &title, const QString &body, qint64 localVersion,
                       qint64 cloudVersion)
    {
        auto *document =
            new Document(Uuid::random(), owner(), title, QStringLiteral("/"), QUuid(), localVersion, std::nullopt);
        document->setCloudVersion(cloudVersion);
        DocumentStorage::shared().write(body, *document);
        store.insert(document);
        store.save();
        return document;
    }

    /// Runs one merge of every kind of change over a store and Documents folder of its own, made by makeState,
    /// and gives the list afterwards, in its order.
    template <typename MakeState>
    QList<DocumentState> mergeEveryKind(const QString &name, MakeState makeState)
    {
        const QString folder = QDir(dataDir()).filePath(name);
        qputenv("FOLIVO_DOCUMENTS_DIR", QDir(folder).filePath(QStringLiteral("Documents")).toUtf8());
        ModelContainer container(QDir(folder).filePath(QStringLiteral("merge.store")),
                                 {Document::schema(), Folder::schema()});
        ModelContext &store = *container.mainContext();
        std::unique_ptr<AppState> merging = makeState(store);

        QList<DocumentResponse> records;
        for (int i = 0; i < 5; ++i) {
            const Document *plain = storedIn(store, QStringLiteral("Plain %1").arg(i), QStringLiteral("old"), 1, 1);
            records.append(cloudRecord(*plain, QStringLiteral("new %1").arg(i), 4));
        }
        const Document *same = storedIn(store, QStringLiteral("Same body"), QStringLiteral("kept"), 1, 1);
        records.append(cloudRecord(*same, QStringLiteral("kept"), 4));
        const Document *emptied = storedIn(store, QStringLiteral("Emptied"), QStringLiteral("local text"), 1, 1);
        records.append(cloudRecord(*emptied, QString(), 4));
        const Document *older = storedIn(store, QStringLiteral("Local is newer"), QStringLiteral("mine"), 6, 6);
        records.append(cloudRecord(*older, QStringLiteral("theirs"), 4));
        Document *unsent = storedIn(store, QStringLiteral("Unsent"), QStringLiteral("old"), 1, 1);
        merging->sync().save(unsent, QStringLiteral("typed here"));
        records.append(cloudRecord(*unsent, QStringLiteral("typed there"), 4));
        storedIn(store, QStringLiteral("Gone from the backend"), QStringLiteral("old"), 1, 1);
        // The same ids in every run: new documents are inserted in the order of their ids' hashes.
        for (int i = 0; i < 3; ++i)
            records.append(cloudRecord(QStringLiteral("6F1C0D52-9E55-4C4B-8E0A-00000000000%1").arg(i),
                                       QStringLiteral("New %1").arg(i), QStringLiteral("arrived %1").arg(i), 2));

        runTask(merging->mergeCloudDocuments(records));
        // The conflict copy goes up at once; its upload settles its versions.
        EXPECT_TRUE(waitUntil([&] { return merging->sync().pendingContent().isEmpty(); }));

        QList<DocumentState> listed;
        for (const Document *document : merging->documents())
            listed.append({document->title(), document->localVersion(), document->cloudVersion(), bodyFile(*document)});
        EXPECT_EQ(temporariesIn(QDir(folder).filePath(QStringLiteral("Documents"))), QStringList());
        return listed;
    }
};

TEST_F(MergeInStretchesTest, aMergeInStretchesAndBatchesGivesTheSameListAsAMergeInOne)
{
    const QList<DocumentState> whole =
        mergeEveryKind(QStringLiteral("whole"), [this](ModelContext &store) { return wholeState(store); });
    const QList<DocumentState> sliced =
        mergeEveryKind(QStringLiteral("sliced"), [this](ModelContext &store) { return slicedState(store); });

    EXPECT_EQ(sliced, whole);
    // The merge did what it was asked: every kind of change is in the list.
    ASSERT_EQ(whole.size(), 13);
    EXPECT_TRUE(whole.contains(DocumentState{QStringLiteral("Plain 3"), 4, 4, QStringLiteral("new 3")}));
    EXPECT_TRUE(whole.contains(DocumentState{QStringLiteral("Same body"), 4, 4, QStringLiteral("kept")}));
    EXPECT_TRUE(whole.contains(DocumentState{QStringLiteral("Emptied"), 4, 4, QStringLiteral("local text")}));
    EXPECT_TRUE(whole.contains(DocumentState{QStringLiteral("Local is newer"), 6, 6, QStringLiteral("mine")}));
    EXPECT_TRUE(whole.contains(DocumentState{QStringLiteral("Unsent"), 4, 4, QStringLiteral("typed there")}));
    EXPECT_TRUE(whole.contains(DocumentState{QStringLiteral("New 2"), 2, 2, QStringLiteral("arrived 2")}));
    const auto copy = std::find_if(whole.cbegin(), whole.cend(), [](const DocumentState &document) {
        return std::get<0>(document).startsWith(QStringLiteral("Unsent (conflict "));
    });
    ASSERT_NE(copy, whole.cend());
    EXPECT_EQ(std::get<3>(*copy), QStringLiteral("typed here"));
}

TEST_F(MergeInStretchesTest, anEditBetweenTheStretchesOfAMergeKeepsTheUsersText)
{
    state = slicedState(context());
    Document *placedFirst = storedDocument(QStringLiteral("Placed first"), QStringLiteral("old"), 1, 1);
    Document *untouched = storedDocument(QStringLiteral("Untouched"), QStringLiteral("old"), 1, 1);
    Document *placedLast = storedDocument(QStringLiteral("Placed last"), QStringLiteral("old"), 1, 1);
    QCoro::Task<void> merging =
        state->mergeCloudDocuments({cloudRecord(*placedFirst, QStringLiteral("theirs first"), 5),
                                    cloudRecord(*untouched, QStringLiteral("theirs"), 5),
                                    cloudRecord(*placedLast, QStringLiteral("theirs last"), 5)});

    // The first body is in place, its record not updated yet; the user types in the first and the last document.
    ASSERT_TRUE(waitUntil([&] { return bodyFile(*placedFirst) == QStringLiteral("theirs first"); }));
    ASSERT_FALSE(merging.isReady());
    state->sync().save(placedFirst, QStringLiteral("typed in the first"));
    state->sync().save(placedLast, QStringLiteral("typed in the last"));
    runTask(std::move(merging));

    for (Document *edited : {placedFirst, placedLast}) {
        SCOPED_TRACE(edited->title().toStdString());
        EXPECT_EQ(bodyFile(*edited), state->sync().pendingContent().value(edited->id()));
        EXPECT_EQ(edited->localVersion(), 2);
        EXPECT_EQ(edited->cloudVersion(), 1); // still to be uploaded, on the version it was made on
    }
    EXPECT_EQ(bodyFile(*placedFirst), QStringLiteral("typed in the first"));
    EXPECT_EQ(bodyFile(*placedLast), QStringLiteral("typed in the last"));
    EXPECT_EQ(bodyFile(*untouched), QStringLiteral("theirs"));
    EXPECT_EQ(untouched->localVersion(), 5);
    EXPECT_EQ(temporariesIn(documentsDir()), QStringList());
}

TEST_F(MergeInStretchesTest, aMergeWhoseUserLeavesBetweenItsStretchesStopsAndLeavesNoTemporaries)
{
    // The pause after the first body gives the test its turn: without it, one turn of the event loop can place
    // both bodies before the sign-out.
    state = slicedState(context(), 300ms);
    Document *placedFirst = storedDocument(QStringLiteral("Placed first"), QStringLiteral("old"), 1, 1);
    Document *notPlaced = storedDocument(QStringLiteral("Not placed"), QStringLiteral("old"), 1, 1);
    QCoro::Task<void> merging = state->mergeCloudDocuments(
        {cloudRecord(*placedFirst, QStringLiteral("theirs"), 5), cloudRecord(*notPlaced, QStringLiteral("theirs"), 5)});

    ASSERT_TRUE(waitUntil([&] { return bodyFile(*placedFirst) == QStringLiteral("theirs"); }));
    state->setCurrentUser(std::nullopt);
    runTask(std::move(merging));

    EXPECT_EQ(bodyFile(*notPlaced), QStringLiteral("old"));
    for (const Document *document : {placedFirst, notPlaced})
        EXPECT_EQ(document->localVersion(), 1) << document->title().toStdString();
    EXPECT_FALSE(state->isLoadingDocuments());
    EXPECT_EQ(temporariesIn(documentsDir()), QStringList());
}
