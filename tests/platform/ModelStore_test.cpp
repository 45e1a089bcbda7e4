/*
 * Exercises the record store through a real database file: records go in through the main context,
 * are saved, and are read back from the same context or after the container has been closed and
 * opened again. Saving and committing are separate steps, as save() returns while a writer on
 * another thread may still have the commit ahead of it. Tests that need the commit's outcome
 * therefore call finishCommits() or reopen the container. For the time between the two steps, a
 * process-wide sync hook counts flushes by thread and can hold the writer inside one, so that a
 * test can read while a commit is still open.
 */
#include "platform/Uuid.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreVfs.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {
/// A small record type: an id, a title, a counter, an optional date and a flag with a default.
class Note : public PersistentModel
{
public:
    // A new note has no date and is not pinned; materialize() fills those two in afterwards.
    Note(QUuid id, QString title, qint64 count) : m_id(id), m_title(std::move(title)), m_count(count) {}

    static const EntitySchema &schema()
    {
        // Positions matter: materialize() and persistedValues() use the same order (id 0, title 1,
        // count 2, seenAt 3, pinned 4), so a field added here needs the same place in both.
        static const EntitySchema s{QStringLiteral("Note"),
                                    {{QStringLiteral("id"), FieldType::Uuid, false, true},
                                     {QStringLiteral("title"), FieldType::String},
                                     {QStringLiteral("count"), FieldType::Int64},
                                     {QStringLiteral("seenAt"), FieldType::Date, true},
                                     {QStringLiteral("pinned"), FieldType::Bool, false, false, false}}};
        return s;
    }
    static Note *materialize(const QVariantList &values)
    {
        auto *note = new Note(values[0].toUuid(), values[1].toString(), values[2].toLongLong());
        // Set directly, since setSeenAt() calls didChange() and a record just read would count as
        // changed. A null value becomes an invalid date.
        note->m_seenAt = values[3].toDateTime();
        note->m_pinned = values[4].toBool();
        return note;
    }

    const EntitySchema &entitySchema() const override { return schema(); }
    QVariantList persistedValues() const override
    {
        // An invalid date goes out as an empty variant, so the column holds null and materialize()
        // gets an invalid date back.
        return {m_id, m_title, m_count, m_seenAt.isValid() ? QVariant(m_seenAt) : QVariant(), m_pinned};
    }
    QUuid persistentId() const override { return m_id; }

    QString title() const { return m_title; }
    void setTitle(const QString &title)
    {
        // An equal title returns before didChange(), so the record is not marked for saving.
        if (title == m_title)
            return;
        m_title = title;
        didChange();
    }
    qint64 count() const { return m_count; }
    bool pinned() const { return m_pinned; }
    QDateTime seenAt() const { return m_seenAt; }
    void setSeenAt(const QDateTime &at)
    {
        // Unlike setTitle(), this reports a change even when the date is the same.
        m_seenAt = at;
        didChange();
    }

private:
    QUuid m_id;
    QString m_title;
    qint64 m_count;
    QDateTime m_seenAt;
    bool m_pinned = false;
};

// Holds one open store at a time. After reopen(), tests fetch their notes again instead of using
// pointers from the context that went with the old container.
class ModelStoreTest : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        path = QDir(dataDir()).filePath(QStringLiteral("default.store"));
        reopen();
    }
    void reopen()
    {
        // The old container must go first: in a plain assignment the new one would be built, and
        // open the file, while the old one still had it open.
        container.reset();
        container = std::make_unique<ModelContainer>(path, QList<EntitySchema>{Note::schema()});
    }
    // Looked up on each call, because the reference is good only until the next reopen().
    ModelContext &context() { return *container->mainContext(); }
    QList<Note *> notesByTitle()
    {
        FetchDescriptor<Note> all;
        // Sorting by title keeps the expected lists independent of the order of insertion.
        all.sortedBefore = [](const Note &a, const Note &b) { return a.title() < b.title(); };
        return context().fetch(all);
    }

    QString path;
    std::unique_ptr<ModelContainer> container;
};
} // namespace

TEST_F(ModelStoreTest, SavedRecordsSurviveReopeningWithTheirValues)
{
    const QUuid id = Uuid::random();
    // The title has letters outside ASCII and an emoji that takes two UTF-16 units, so a lossy
    // text conversion would show.
    auto *note = new Note(id, QStringLiteral("Ünïcode 🙂"), 42);
    // The last three digits are 456 milliseconds; a store that kept whole seconds would fail the
    // comparison below.
    const QDateTime seen = QDateTime::fromMSecsSinceEpoch(1'700'000'123'456, Qt::UTC);
    note->setSeenAt(seen);
    context().insert(note);
    context().save();
    // Looked for before reopen(), since SQLite normally deletes the write-ahead log when the last
    // connection closes.
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("-wal")));

    reopen();
    const QList<Note *> notes = notesByTitle();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0]->persistentId(), id);
    EXPECT_EQ(notes[0]->title(), QStringLiteral("Ünïcode 🙂"));
    EXPECT_EQ(notes[0]->count(), 42);
    EXPECT_EQ(notes[0]->seenAt(), seen);
}

TEST_F(ModelStoreTest, FetchingARowTwiceGivesTheSameObject)
{
    context().insert(new Note(Uuid::random(), QStringLiteral("a"), 1));
    context().save();
    // Starts with an empty context, so the first fetch has to build the object from its row
    // instead of finding the inserted one.
    reopen();
    const QList<Note *> first = notesByTitle();
    const QList<Note *> second = notesByTitle();
    ASSERT_EQ(first.size(), 1);
    // Compares pointers, not values: one row has one object per context, so a change made through
    // one result shows in the other.
    EXPECT_EQ(first[0], second[0]);
}

TEST_F(ModelStoreTest, FetchSeesUnsavedInsertsChangesAndRemovals)
{
    auto *kept = new Note(Uuid::random(), QStringLiteral("kept"), 1);
    auto *removed = new Note(Uuid::random(), QStringLiteral("removed"), 2);
    context().insert(kept);
    context().insert(removed);
    context().save();

    // An insert, a removal and a change are all pending at once from here until the next save.
    context().insert(new Note(Uuid::random(), QStringLiteral("new"), 3));
    context().remove(removed);
    kept->setTitle(QStringLiteral("renamed"));

    FetchDescriptor<Note> renamed;
    // The saved title is still "kept", so a filter run on stored values alone would find nothing.
    renamed.where(QStringLiteral("title"), QStringLiteral("renamed"));
    EXPECT_EQ(context().fetch(renamed).size(), 1) << "an unsaved change counts for the filter";
    QStringList titles;
    for (Note *note : notesByTitle())
        titles << note->title();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("new"), QStringLiteral("renamed")}));

    context().save();
    reopen();
    titles.clear();
    for (Note *note : notesByTitle())
        titles << note->title();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("new"), QStringLiteral("renamed")}));
}

TEST_F(ModelStoreTest, FilterPredicateSortAndLimit)
{
    // The counts run 0, 1, 0, 1, 0, so only n1 and n3 have the count 1.
    for (int i = 0; i < 5; ++i)
        context().insert(new Note(Uuid::random(), QStringLiteral("n%1").arg(i), i % 2));
    context().save();
    FetchDescriptor<Note> odd;
    odd.where(QStringLiteral("count"), 1);
    odd.predicate = [](const Note &note) { return note.title() != QStringLiteral("n1"); };
    odd.sortedBefore = [](const Note &a, const Note &b) { return a.title() > b.title(); };
    // The filter leaves n1 and n3 and the predicate drops n1, so n3 remains. A limit applied
    // before the predicate could pick n1 and leave the result empty.
    odd.limit = 1;
    const QList<Note *> found = context().fetch(odd);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0]->title(), QStringLiteral("n3"));

    FetchDescriptor<Note> unknownField;
    unknownField.where(QStringLiteral("nope"), 1);
    // A misspelt field is an error, not a filter that matches nothing.
    EXPECT_THROW(context().fetch(unknownField), StoreError);
}

TEST_F(ModelStoreTest, InsertingAnIdTheStoreHoldsReplacesTheRowInsteadOfFailingTheSave)
{
    const QUuid id = Uuid::random();
    context().insert(new Note(id, QStringLiteral("first"), 1));
    context().save();
    // Shares a save with the duplicate id, to show that the clash does not cost other records
    // their commit.
    auto *other = new Note(Uuid::random(), QStringLiteral("other"), 2);
    context().insert(other);
    auto *duplicate = new Note(id, QStringLiteral("second"), 3);
    context().insert(duplicate);
    EXPECT_NO_THROW(context().save());

    // The save may return before its commit, so the absence of an exception proves little; the
    // list read from the file shows that both records arrived and "first" is gone.
    reopen();
    QStringList titles;
    for (Note *note : notesByTitle())
        titles << note->title();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("other"), QStringLiteral("second")}));
}

TEST_F(ModelStoreTest, AMissingFlagReadsAsItsDefaultAndMissingColumnsAreAdded)
{
    container.reset();
    {
        // The inner scope ends the query and the handle before removeDatabase(), which warns if
        // the connection is still in use.
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("legacy"));
        db.setDatabaseName(QDir(dataDir()).filePath(QStringLiteral("legacy.store")));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // The table lacks the pinned column that the schema names, so opening has to add it.
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE \"Note\" (\"id\" TEXT NOT NULL UNIQUE, \"title\" TEXT, \"count\" INTEGER, \"seenAt\" INTEGER)")));
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO \"Note\" VALUES ('BA7816BF-8F01-5FEA-8141-40DE5DAE2223', 'old', 7, NULL)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("legacy"));
    path = QDir(dataDir()).filePath(QStringLiteral("legacy.store"));
    reopen();
    const QList<Note *> notes = notesByTitle();
    ASSERT_EQ(notes.size(), 1);
    // No value was ever stored for this row; the schema gives the field the default false.
    EXPECT_FALSE(notes[0]->pinned());
    EXPECT_FALSE(notes[0]->seenAt().isValid());
    EXPECT_EQ(notes[0]->count(), 7);
}

TEST_F(ModelStoreTest, AFileThatIsNotAStoreFailsToOpenWithAClearError)
{
    // Closes the store first, so that it no longer holds the file when the content is replaced.
    container.reset();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A SQLite file starts with a fixed header text, so a run of x is recognised as something
    // else.
    file.write(QByteArray(4096, 'x'));
    file.close();
    // Nothing of the earlier store may be left beside the file for SQLite to recover from.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    try {
        reopen();
        FAIL() << "a corrupt store opened";
    } catch (const StoreError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("could not be read"))) << error.what();
    }
}

TEST_F(ModelStoreTest, AFailedCommitPutsItsChangesBackAndTheNextSaveThrowsIt)
{
    auto *note = new Note(Uuid::random(), QStringLiteral("a"), 1);
    context().insert(note);
    int failures = 0;
    // The test runs no event loop of its own, so the signal has to arrive by the time
    // finishCommits() returns.
    QObject::connect(&context(), &ModelContext::commitFailed, [&failures] { ++failures; });
    // Rename the table underneath the writer so its commit fails, then put it back.
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("saboteur"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("ALTER TABLE \"Note\" RENAME TO \"Hidden\"")));
    // Does not throw, because the missing table is only noticed when the writer commits.
    EXPECT_NO_THROW(context().save());
    context().finishCommits();
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(context().hasChanges());
    // Reports the earlier failure, and doing so clears it: once the table is back, the next save
    // tries the same changes again.
    EXPECT_THROW(context().save(), StoreError);
    ASSERT_TRUE(query.exec(QStringLiteral("ALTER TABLE \"Hidden\" RENAME TO \"Note\"")));
    // The statement, the connection and the handle are let go in this order, so the connection is
    // unused when it is removed and holds no lock against the writer.
    query.finish();
    db.close();
    db = {};
    QSqlDatabase::removeDatabase(QStringLiteral("saboteur"));
    EXPECT_EQ(notesByTitle(), QList<Note *>{note}) << "the record stays in the context";
    EXPECT_NO_THROW(context().save());
    context().finishCommits();
    EXPECT_FALSE(context().hasChanges());
    EXPECT_NO_THROW(context().save()) << "a failure is thrown once";

    reopen();
    ASSERT_EQ(notesByTitle().size(), 1);
    EXPECT_EQ(notesByTitle().front()->title(), QStringLiteral("a"));
}

namespace {
/// The flushes of the store's files, by the thread that made them, and a gate that holds the writer in its flush.
std::atomic_int mainThreadSyncs{0};
std::atomic_int otherThreadSyncs{0};
// While false, countedSync() does not return. A flush on the test's own thread would then wait for
// ever, as that thread opens the gate.
std::atomic_bool gateOpen{true};

// Counts before it waits, so a flush held at the gate is already in the total. The hook takes no
// arguments, hence the globals.
bool countedSync()
{
    (QThread::currentThread() == QCoreApplication::instance()->thread() ? mainThreadSyncs : otherThreadSyncs)++;
    while (!gateOpen)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Makes each flush take at least 30 ms, so that saves can pile up behind the writer.
bool slowSync()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return true;
}

/// Flushes through the hook while it lives.
class SyncHookScope
{
public:
    explicit SyncHookScope(StoreVfs::SyncHook hook)
    {
        // The counters and the gate are set before the hook is installed, so no flush is counted
        // and then wiped.
        mainThreadSyncs = 0;
        otherThreadSyncs = 0;
        gateOpen = true;
        StoreVfs::setSyncHook(hook);
    }
    ~SyncHookScope()
    {
        // Opened before the hook is removed: a writer already waiting in countedSync() would
        // otherwise stay there, and closing the container after the test would wait for it.
        gateOpen = true;
        StoreVfs::setSyncHook(nullptr);
    }
};
} // namespace

TEST_F(ModelStoreTest, SavesAreCommittedAndSyncedOffTheSavingThread)
{
    auto *note = new Note(Uuid::random(), QStringLiteral("t"), 1);
    context().insert(note);
    context().save();
    // Finishes the first insert before the hook is in place, so only the title changes below are
    // counted.
    context().finishCommits();
    const SyncHookScope hook(&countedSync);
    QString title;
    for (int key = 0; key < 40; ++key) {
        title += QLatin1Char('x');
        note->setTitle(title);
        context().save();
    }
    context().finishCommits();
    EXPECT_EQ(mainThreadSyncs, 0);
    // Above zero rather than 40, since the test does not ask for one flush per save.
    EXPECT_GT(otherThreadSyncs, 0);
    reopen();
    ASSERT_EQ(notesByTitle().size(), 1);
    EXPECT_EQ(notesByTitle().front()->title(), title);
}

TEST_F(ModelStoreTest, ReadsShowTheSavesTheWriterHasNotCommittedYet)
{
    auto *kept = new Note(Uuid::random(), QStringLiteral("kept"), 1);
    auto *removed = new Note(Uuid::random(), QStringLiteral("removed"), 2);
    context().insert(kept);
    context().insert(removed);
    context().save();
    context().finishCommits();

    const SyncHookScope hook(&countedSync);
    gateOpen = false; // the writer stops in its commit's flush, which readers do not see before it ends
    kept->setTitle(QStringLiteral("renamed"));
    context().remove(removed);
    context().insert(new Note(Uuid::random(), QStringLiteral("fresh"), 3));
    context().save();
    // Nothing is pending in the context any more, so the reads below have to take the new values
    // from saves that wait for the writer.
    ASSERT_FALSE(context().hasChanges());
    const auto titles = [this] {
        QStringList found;
        for (Note *note : notesByTitle())
            found << note->title();
        return found;
    };
    const auto titled = [this](const QString &title) {
        FetchDescriptor<Note> descriptor;
        descriptor.where(QStringLiteral("title"), title);
        return context().fetch(descriptor).size();
    };
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(titles(), (QStringList{QStringLiteral("fresh"), QStringLiteral("renamed")}));
        EXPECT_EQ(titled(QStringLiteral("renamed")), 1);
        // The last committed row still has this title, so matching on the database alone would
        // wrongly find it.
        EXPECT_EQ(titled(QStringLiteral("kept")), 0);
        EXPECT_EQ(titled(QStringLiteral("removed")), 0);
        gateOpen = true; // the second round reads what the writer committed
        context().finishCommits();
    }
    reopen();
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("fresh"), QStringLiteral("renamed")}));
}

// New records the writer has not committed yet are listed in the order they were made, as the database lists them
// once committed, whichever saves carried them.
TEST_F(ModelStoreTest, RecordsNotCommittedYetAreListedInTheOrderTheyWereMade)
{
    const SyncHookScope hook(&countedSync);
    gateOpen = false;
    QStringList made;
    for (int n = 0; n < 12; ++n) {
        made << QStringLiteral("note %1").arg(n);
        context().insert(new Note(Uuid::random(), made.last(), n));
        // Saves after records 2, 5, 8 and 11, so the twelve records are spread over four saves.
        if (n % 3 == 2)
            context().save();
    }
    const auto listed = [this] {
        QStringList titles;
        // No sort is given, so this is the store's own order; the ids are random and cannot
        // produce it.
        for (Note *note : context().fetch<Note>())
            titles << note->title();
        return titles;
    };
    for (int read = 0; read < 3; ++read)
        EXPECT_EQ(listed(), made);
    // Has to come before finishCommits(), which would otherwise wait on a writer that cannot go
    // on.
    gateOpen = true;
    context().finishCommits();
    EXPECT_EQ(listed(), made);
}

TEST_F(ModelStoreTest, ClosingTheStoreCommitsWhatItsWriterHolds)
{
    const SyncHookScope hook(&slowSync);
    for (int i = 0; i < 3; ++i) {
        context().insert(new Note(Uuid::random(), QStringLiteral("n%1").arg(i), i));
        context().save();
    }
    // No finishCommits() here: closing the container itself has to wait for the slow commits.
    reopen();
    EXPECT_EQ(notesByTitle().size(), 3);
}
