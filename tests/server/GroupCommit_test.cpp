/*
 * Checks how mutations queued close together share one database commit, first with GroupCommit
 * over a bare table, then through BackendCore with document upserts. A mutation queues a body and
 * is answered once the batch is stored; a body that throws is undone alone while the others are
 * kept. The tests record answers, errors and commit notices in lists, so that their order can be
 * compared as well as the data.
 */
#include "ModuleFunctionsFixture.h"

#include "server/GroupCommit.h"
#include "server/Migrations.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

/// A group commit over a table of names, with bodies that insert a name and may then fail.
class GroupCommitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Migrations schema;
        schema.add(1, {QStringLiteral("CREATE TABLE items (name TEXT PRIMARY KEY)")});
        db = std::make_unique<ServerDatabase>(dir.filePath(QStringLiteral("test.sqlite")), schema);
        commits = std::make_unique<GroupCommit>(*db);
    }

    /// Queues an insert of the name (failing after it when asked) and records its answer and its commit.
    QCoro::Task<void> insert(QString name, bool fail)
    {
        // QCoro starts a task at once and lets it run on when the returned object is dropped, so
        // the tests need not keep it. The name is a parameter by value because the coroutine
        // outlives the call.
        const GroupCommit::Body body = [this, name, fail] {
            // The row goes in before the throw, so a failing body leaves something that has to be
            // undone.
            db->exec(QStringLiteral("INSERT INTO items (name) VALUES (?)"), {name});
            if (fail)
                throw BackendError(QStringLiteral("refused ") + name);
            return QJsonValue(name);
        };
        const GroupCommit::Committed committed = [this, name] { events.append(QStringLiteral("committed ") + name); };
        try {
            // The table is read at the moment the answer arrives, which shows what was already
            // stored by then.
            const QJsonValue answer = co_await commits->run(body, committed);
            events.append(QStringLiteral("answer %1, stored %2").arg(answer.toString(), items().join(u',')));
        } catch (const BackendError &error) {
            events.append(QStringLiteral("error ") + error.message());
        }
    }

    QStringList items()
    {
        QSqlQuery query = db->exec(QStringLiteral("SELECT name FROM items ORDER BY name"));
        QStringList names;
        while (query.next())
            names.append(query.value(0).toString());
        return names;
    }

    // These three are destroyed in reverse order: the group commit before the database it works
    // on, and that before the folder with its file.
    QTemporaryDir dir;
    std::unique_ptr<ServerDatabase> db;
    std::unique_ptr<GroupCommit> commits;
    QStringList events;
};

TEST_F(GroupCommitTest, MutationsQueuedTogetherCommitOnceAndAFailingOneIsUndoneAlone)
{
    insert(QStringLiteral("a"), false);
    insert(QStringLiteral("b"), true);
    insert(QStringLiteral("c"), false);
    EXPECT_TRUE(events.isEmpty()) << "nobody is answered before the commit";

    // Five events are due: the answers to a and c, the error of b, and commit notices for a and c
    // alone.
    ASSERT_TRUE(waitUntil([&] { return events.size() == 5; })) << events.join(u'\n').toStdString();
    // The first answer already sees the last insert: the batch committed as one, then everyone was answered.
    EXPECT_EQ(events, (QStringList{QStringLiteral("answer a, stored a,c"), QStringLiteral("error refused b"),
                                   QStringLiteral("answer c, stored a,c"), QStringLiteral("committed a"),
                                   QStringLiteral("committed c")}));
}

TEST_F(GroupCommitTest, MutationsStillWaitingFailWhenItCloses)
{
    insert(QStringLiteral("a"), false);
    // Destroying the group commit resumes the waiting coroutine with an error straight away; no
    // event loop turns before the check.
    commits.reset();
    EXPECT_EQ(events, QStringList{QStringLiteral("error The backend closed before the change was stored.")});
    EXPECT_TRUE(items().isEmpty());
}

namespace {
QJsonObject document(const QString &id, const QString &title)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("content"), title},
            {QStringLiteral("folderPath"), QStringLiteral("/")},
            {QStringLiteral("version"), 1},
            {QStringLiteral("suggestionsDisabled"), false}};
}
} // namespace

using BackendGroupCommit = ModuleFunctionsTest;

TEST_F(BackendGroupCommit, MutationsSentAtOnceAreEachAnsweredWithTheirOwnOutcome)
{
    const QString docA = QStringLiteral("BA7816BF-8F01-4FEA-8141-40DE5DAE2223");
    const QString docB = QStringLiteral("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    const QString upsertName = QStringLiteral("documents:upsertDocument");
    QStringList mutated;
    QObject::connect(core.get(), &BackendCore::mutated, [&](const QString &name) { mutated.append(name); });

    auto first = core->call(Identity{QStringLiteral("user_a")}, FunctionKind::mutation, upsertName,
                            document(docA, QStringLiteral("A's")));
    // Another user's upsert of the id that the first one takes in the same batch.
    auto taken = core->call(Identity{QStringLiteral("user_b")}, FunctionKind::mutation, upsertName,
                            document(docA, QStringLiteral("B's")));
    auto second = core->call(Identity{QStringLiteral("user_a")}, FunctionKind::mutation, upsertName,
                             document(docB, QStringLiteral("A's second")));
    EXPECT_FALSE(first.isReady()) << "a mutation is answered after its commit";
    EXPECT_FALSE(scalar(QStringLiteral("SELECT 1 FROM documents")).isValid());

    EXPECT_EQ(runTask(std::move(first)).toObject().value(QStringLiteral("version")).toDouble(), 1);
    // This upsert was queued before the first one was committed, yet it finds that document taken.
    // So the bodies run in the order of the calls and see each other's changes, and the failure
    // leaves the neighbours' rows in place.
    EXPECT_EQ(errorOf([&] { runTask(std::move(taken)); }), QStringLiteral("Document not found"));
    EXPECT_EQ(runTask(std::move(second)).toObject().value(QStringLiteral("version")).toDouble(), 1);

    QSqlQuery stored = core->database().exec(QStringLiteral("SELECT title, userId FROM documents ORDER BY title"));
    QStringList rows;
    while (stored.next())
        rows.append(stored.value(0).toString() + QLatin1Char('/') + stored.value(1).toString());
    EXPECT_EQ(rows, (QStringList{QStringLiteral("A's/user_a"), QStringLiteral("A's second/user_a")}));
    EXPECT_EQ(mutated, (QStringList{upsertName, upsertName})) << "one signal per committed mutation";
}
