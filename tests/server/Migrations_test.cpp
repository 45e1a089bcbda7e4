/*
 * Checks that the backend brings databases of earlier schema versions up to the latest one and
 * refuses a database from a later one. An old database is made in one of two ways: by running the
 * first release's own statements on a new file, or by letting the backend make a current one,
 * closing it, dropping what later steps added and lowering user_version. Opening a BackendCore
 * over the folder then runs the missing steps, and the tests look at the outcome through module
 * functions and SQL. The file is edited with runOn only while no backend has it open, so a test
 * that opened it resets core first.
 */
#include "ModuleFunctionsFixture.h"

#include "server/FunctionRegistry.h"
#include "server/modules/Modules.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {
// The statements below repeat these user names and ids as SQL literals, so a change here must be
// made there as well.
const QString alice = QStringLiteral("alice");
const QString bob = QStringLiteral("bob");
const QString kept = QStringLiteral("BA7816BF-8F01-4FEA-8141-40DE5DAE2223");    // alice's document
const QString deleted = QStringLiteral("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"); // tombstoned by bob
const QString folderId = QStringLiteral("AAAAAAAA-1111-4111-8111-111111111111"); // alice's folder

/// The tables that hold the test's rows, as the first release made them; it recorded no schema version. The
/// other tables of that release are made by the first step as they were.
const char *const firstReleaseStatements[] = {
    "CREATE TABLE documents (_id TEXT PRIMARY KEY, swiftDataId TEXT NOT NULL UNIQUE, userId TEXT NOT NULL, "
    "title TEXT NOT NULL, content TEXT NOT NULL, folderPath TEXT NOT NULL, folderId TEXT, version REAL NOT NULL, "
    "context TEXT, suggestionsDisabled INTEGER NOT NULL DEFAULT 0, createdAt REAL NOT NULL, updatedAt REAL NOT NULL, "
    "revision INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX documents_user ON documents (userId, updatedAt DESC)",
    "CREATE TRIGGER documents_revision AFTER UPDATE OF title, content, folderPath, folderId, version, context, "
    "suggestionsDisabled, updatedAt ON documents BEGIN UPDATE documents SET revision = OLD.revision + 1 "
    "WHERE _id = NEW._id; END",
    "CREATE TABLE document_tombstones (swiftDataId TEXT PRIMARY KEY, userId TEXT NOT NULL, deletedAt REAL NOT NULL)",
    "CREATE TABLE document_folders (_id TEXT PRIMARY KEY, swiftDataId TEXT NOT NULL UNIQUE, userId TEXT NOT NULL, "
    "name TEXT NOT NULL, color TEXT NOT NULL, parentFolderId TEXT, sortOrder REAL NOT NULL, createdAt REAL NOT NULL, "
    "updatedAt REAL NOT NULL)",
    "CREATE INDEX document_folders_user ON document_folders (userId)",
    "INSERT INTO documents (_id, swiftDataId, userId, title, content, folderPath, version, createdAt, updatedAt) "
    "VALUES ('d1', 'BA7816BF-8F01-4FEA-8141-40DE5DAE2223', 'alice', 'Plan', 'Old text', '/', 2, 1000, 2000)",
    "INSERT INTO document_tombstones (swiftDataId, userId, deletedAt) "
    "VALUES ('0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9', 'bob', 3000)",
    "INSERT INTO document_folders (_id, swiftDataId, userId, name, color, sortOrder, createdAt, updatedAt) "
    "VALUES ('f1', 'AAAAAAAA-1111-4111-8111-111111111111', 'alice', 'School', 'blue', 2, 1000, 1000)",
    "CREATE TABLE users (clerkId TEXT PRIMARY KEY, email TEXT NOT NULL, fullName TEXT, createdAt REAL NOT NULL, "
    "updatedAt REAL NOT NULL)",
    // An address the caller declared: the first release took it as it came.
    "INSERT INTO users (clerkId, email, fullName, createdAt, updatedAt) "
    "VALUES ('bob', 'alice@example.com', 'Bob', 1000, 1000)",
};

/// Runs statements on a database file outside the backend; answers the first value the last one read.
QVariant runOn(const QString &path, const QStringList &statements)
{
    // A name of its own keeps this connection apart from Qt's default one and from others in the
    // process.
    const QString name = QStringLiteral("migrations-test");
    QVariant value;
    {
        // The inner block destroys the database handle and the queries before removeDatabase is
        // called; Qt warns about a connection that is still in use and leaves such queries
        // unusable.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
            // The value is set anew for each statement, so a last statement that yields no row
            // answers an invalid QVariant, even if an earlier one read something.
            value = query.next() ? query.value(0) : QVariant();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

/// Takes a database of the latest version back to before documents were indexed for search and counted.
QStringList withoutDocumentSearch()
{
    // The order matters: SQLite refuses to drop a column that an index or a trigger still uses, so
    // those go before byteSize. The version number is not touched here; the caller must lower
    // user_version too, or the backend would take the database for a current one and not run the
    // step again.
    return {QStringLiteral("DROP TRIGGER documents_search_insert"),
            QStringLiteral("DROP TRIGGER documents_search_update"),
            QStringLiteral("DROP TRIGGER documents_search_delete"),
            QStringLiteral("DROP TABLE documents_search"),
            QStringLiteral("DROP TRIGGER documents_size_insert"),
            QStringLiteral("DROP TRIGGER documents_size_update"),
            QStringLiteral("DROP INDEX documents_user_size"),
            QStringLiteral("ALTER TABLE documents DROP COLUMN byteSize")};
}

// Asks a registry filled with the backend's modules, as the version follows from the steps they
// register. The tests therefore need no new number when a step is added.
int latestVersion()
{
    FunctionRegistry registry;
    registerBackendModules(registry);
    return registry.migrations().latestVersion();
}

// The title is always "Plan", whose 4 bytes count towards the storage limit: a document with the
// content "x" takes 5 bytes.
QJsonObject document(const QString &id, const QString &content, double version)
{
    return {{QStringLiteral("id"), id},           {QStringLiteral("title"), QStringLiteral("Plan")},
            {QStringLiteral("content"), content}, {QStringLiteral("folderPath"), QStringLiteral("/")},
            {QStringLiteral("version"), version}, {QStringLiteral("suggestionsDisabled"), false}};
}
} // namespace

/// Backends over data folders that an earlier or a later version of Folivo wrote.
class SchemaMigrations : public ModuleFunctionsTest
{
protected:
    /// A data folder of its own, whose database file is not open yet.
    QString folder() const { return QDir(dataDir()).filePath(QStringLiteral("other-version")); }
    // Must name the file that the backend itself opens in its data folder; otherwise runOn would
    // prepare one database and the backend would make another.
    QString databasePath() const { return QDir(folder()).filePath(QStringLiteral("backend.sqlite")); }

    void openBackendOverFolder()
    {
        // Closes the old backend before the new one opens. Assigning alone would construct the new
        // one first, and for a moment two backends would have the same file open when a test
        // reopens its folder.
        core.reset();
        core = std::make_unique<BackendCore>(folder());
    }

    // Reads through core, so a backend must be open.
    int schemaVersion() { return scalar(QStringLiteral("PRAGMA user_version")).toInt(); }

    void writeFirstReleaseDatabase()
    {
        // SQLite creates a missing database file but not a missing folder. The file keeps SQLite's
        // default user_version of 0, since the statements set none.
        ASSERT_TRUE(QDir().mkpath(folder()));
        QStringList statements;
        for (const char *statement : firstReleaseStatements)
            statements.append(QString::fromUtf8(statement));
        runOn(databasePath(), statements);
    }

    QJsonArray folders(const QString &user)
    {
        return query(user, QStringLiteral("documentFolders:getFolders")).toArray();
    }
};

TEST_F(SchemaMigrations, FirstReleaseDatabaseKeepsItsRowsAndFollowsTheNewRules)
{
    // The file has to be there before the backend opens the folder, or a new database would be
    // made and no old rows tested.
    writeFirstReleaseDatabase();
    openBackendOverFolder();
    EXPECT_EQ(schemaVersion(), latestVersion());

    const QJsonArray documents = query(alice, QStringLiteral("documents:getDocuments")).toArray();
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents[0][QStringLiteral("content")], QStringLiteral("Old text"));
    EXPECT_EQ(documents[0][QStringLiteral("version")], 2);
    // The stored version is 2, so an upsert that also says 2 is refused: the old row's version
    // still counts in the conflict check after the migration.
    EXPECT_EQ(
        mutationError(alice, QStringLiteral("documents:upsertDocument"), document(kept, QStringLiteral("New"), 2)),
        QStringLiteral("Document changed elsewhere"));

    // bob's tombstone no longer swallows alice's upload of that id; it still keeps bob's own upsert out.
    mutate(alice, QStringLiteral("documents:upsertDocument"), document(deleted, QStringLiteral("Mine"), 1));
    // The call succeeds but changes nothing. bob's version 5 is higher than alice's 1, so the row
    // would show "Late" if the version alone decided.
    mutate(bob, QStringLiteral("documents:upsertDocument"), document(deleted, QStringLiteral("Late"), 5));
    EXPECT_EQ(scalar(QStringLiteral("SELECT content || ' of ' || userId FROM documents WHERE swiftDataId = ?"),
                     {deleted}),
              QStringLiteral("Mine of alice"));

    QJsonArray list = folders(alice);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0][QStringLiteral("name")], QStringLiteral("School"));
    // A folder that was never deleted has no deletedAt at all, rather than a null one.
    EXPECT_FALSE(list[0].toObject().contains(QStringLiteral("deletedAt")));
    // Deleting keeps the folder in the list with a deletedAt. The upsert that follows is accepted
    // without an error but neither renames nor revives it, so the name stays "School" and not
    // "Back".
    mutate(alice, QStringLiteral("documentFolders:deleteFolder"), {{QStringLiteral("swiftDataId"), folderId}});
    mutate(alice, QStringLiteral("documentFolders:upsertFolder"),
           {{QStringLiteral("swiftDataId"), folderId}, {QStringLiteral("name"), QStringLiteral("Back")},
            {QStringLiteral("color"), QStringLiteral("blue")}, {QStringLiteral("sortOrder"), 2}});
    list = folders(alice);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0][QStringLiteral("name")], QStringLiteral("School"));
    // The clock was never advanced, so the time of deletion is exactly startMs.
    EXPECT_EQ(list[0][QStringLiteral("deletedAt")], startMs);

    // Declared addresses are not kept: only a verified one, from the user's next sign-in, is.
    EXPECT_EQ(scalar(QStringLiteral("SELECT email || '|' || fullName FROM users WHERE clerkId = 'bob'")),
              QStringLiteral("|Bob"));
}

TEST_F(SchemaMigrations, ANewDatabaseIsMadeAtTheLatestVersionAndOpensAgain)
{
    // No database exists in the folder yet, so this covers a fresh start rather than an upgrade.
    openBackendOverFolder();
    EXPECT_EQ(schemaVersion(), latestVersion());
    mutate(alice, QStringLiteral("documents:upsertDocument"), document(kept, QStringLiteral("Text"), 1));

    openBackendOverFolder(); // no step runs twice
    EXPECT_EQ(schemaVersion(), latestVersion());
    // The document written before the second opening must still be there, once.
    EXPECT_EQ(query(alice, QStringLiteral("documents:getDocuments")).toArray().size(), 1);
}

TEST_F(SchemaMigrations, ContextNodesAndMemoriesOfTheVersionBeforeAreIndexedAndCounted)
{
    // Lets the backend make all tables at the latest version, then closes it so that the file can
    // be taken back from outside.
    openBackendOverFolder();
    core.reset();
    // Going back past the context step means that the document search step runs again as well, so
    // what that one made must be gone too.
    runOn(databasePath(), withoutDocumentSearch());
    // The rows go in after the triggers, tables and size columns are dropped. Nothing indexes or
    // counts them as they are written, so whatever the checks below find was worked out by the
    // migration.
    runOn(
        databasePath(),
        {QStringLiteral("DROP TRIGGER context_nodes_index_insert"),
         QStringLiteral("DROP TRIGGER context_nodes_index_update"),
         QStringLiteral("DROP TRIGGER context_nodes_index_delete"), QStringLiteral("DROP TABLE context_node_links"),
         QStringLiteral("DROP TABLE context_node_tags"), QStringLiteral("DROP INDEX user_memories_size"),
         QStringLiteral("ALTER TABLE user_memories DROP COLUMN byteSize"),
         QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion::contextIndexAndSizes - 1),
         QStringLiteral("INSERT INTO context_nodes (_id, userId, path, parentPath, nodeType, title, content, metadata, "
                        "createdAt, updatedAt) VALUES ('n1', 'alice', '/a/x.md', '/a', 'document', 'X', 'text', "
                        "'{\"tags\":[\"Birds\"]}', 1000, 1000), ('n2', 'alice', '/z/y.md', '/z', 'document', 'Y', "
                        "NULL, '{\"tags\":[\"birds\"]}', 1000, 2000)"),
         QStringLiteral("INSERT INTO user_memories (_id, userId, content, type, createdAt, updatedAt) "
                        "VALUES ('m1', 'alice', '0123456789', 'topic', 1000, 1000)")});
    openBackendOverFolder();
    EXPECT_EQ(schemaVersion(), latestVersion());

    // The two nodes lie in different folders and have different titles, but carry the tags "Birds"
    // and "birds". Finding one from the other shows that the tags of old rows were indexed and
    // that case doesn't matter.
    const QJsonArray related =
        query(alice, QStringLiteral("contextSearch:findRelated"),
              {{QStringLiteral("path"), QStringLiteral("/a/x.md")}, {QStringLiteral("limit"), 10}})
            .toArray();
    ASSERT_EQ(related.size(), 1);
    EXPECT_EQ(related[0][QStringLiteral("path")], QStringLiteral("/z/y.md"));
    // The old memory's content has 10 bytes and the new one's 6, which makes 16 and passes the
    // limit of 15. An old row left uncounted would let the new one in.
    core->setUserQuotas({.contextBytes = 7, .memoryBytes = 15});
    EXPECT_EQ(mutationError(alice, QStringLiteral("userMemories:createMemory"),
                            {{QStringLiteral("content"), QStringLiteral("012345")},
                             {QStringLiteral("type"), QStringLiteral("topic")}}),
              QStringLiteral("Storage limit reached: your memories take 10 bytes of 15 bytes, and this one needs 6 "
                             "bytes more."));
    EXPECT_EQ(mutationError(alice, QStringLiteral("contextNodes:upsertNode"),
                            {{QStringLiteral("path"), QStringLiteral("/a/x.md")},
                             {QStringLiteral("parentPath"), QStringLiteral("/a")},
                             {QStringLiteral("nodeType"), QStringLiteral("document")},
                             {QStringLiteral("title"), QStringLiteral("X")},
                             {QStringLiteral("content"), QStringLiteral("longer")}}),
              QStringLiteral("Storage limit reached: your context nodes take 6 bytes of 7 bytes, and this one needs 3 "
                             "bytes more."));
}

TEST_F(SchemaMigrations, DocumentsOfTheVersionBeforeAreSearchedAndCounted)
{
    openBackendOverFolder();
    core.reset();
    // As above, the document is inserted only after the search table, its triggers and byteSize
    // are gone, so only the migration can index and count it.
    runOn(databasePath(),
          withoutDocumentSearch()
              + QStringList{QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion::documentSearch - 1),
                            QStringLiteral("INSERT INTO documents (_id, swiftDataId, userId, title, "
                                           "content, folderPath, version, createdAt, updatedAt) VALUES "
                                           "('d1', '%1', 'alice', 'Plan', 'Öltanker im Hafen', '/', 1, "
                                           "1000, 2000)")
                                .arg(kept)});
    openBackendOverFolder();
    EXPECT_EQ(schemaVersion(), latestVersion());

    // The stored word begins with a capital Ö and the search with a small one, so the index has to
    // fold case beyond ASCII. The words are passed as a string that holds a JSON array.
    const QJsonArray found = query(alice, QStringLiteral("documents:searchDocuments"),
                                   {{QStringLiteral("words"), QStringLiteral(R"(["öltanker"])")}})
                                 .toArray();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0][QStringLiteral("contentMatches")], QJsonArray{0});
    // Sizes are UTF-8 bytes of title and content: "Plan" takes 4 and "Öltanker im Hafen" 18, as Ö
    // needs two, which makes 22. The new document's 5 bytes would bring that to 27, over the limit
    // of 25.
    core->setUserQuotas({.documentBytes = 25});
    EXPECT_EQ(
        mutationError(alice, QStringLiteral("documents:upsertDocument"), document(deleted, QStringLiteral("x"), 1)),
        QStringLiteral("Storage limit reached: your documents take 22 bytes of 25 bytes, and this one needs 5 "
                       "bytes more."));
}

// Starts each test with a closed database that claims to be one version ahead of this build. core
// is null after SetUp, so helpers that go through it, such as query or schemaVersion, can't be
// used here.
class NewerSchema : public SchemaMigrations
{
protected:
    void SetUp() override
    {
        SchemaMigrations::SetUp();
        // Opening once makes a complete and valid database, so that the version number is the only
        // thing the backend can object to.
        openBackendOverFolder();
        core.reset();
        runOn(databasePath(), {QStringLiteral("PRAGMA user_version = %1").arg(latestVersion() + 1)});
    }

    // The full text expected from both the core and the standalone server. With a latest version
    // of 7, for example, it would say schema 8 and reads up to 7.
    QString refusal() const
    {
        return QStringLiteral("The backend database %1 was written by a newer version of Folivo (schema %2; this "
                              "version reads up to %3).")
            .arg(databasePath())
            .arg(latestVersion() + 1)
            .arg(latestVersion());
    }
};

TEST_F(NewerSchema, IsRefusedWithoutBeingChanged)
{
    // The constructor itself throws, so no backend object comes into being and errorOf returns the
    // message.
    EXPECT_EQ(errorOf([&] { BackendCore refused(folder()); }), refusal());
    // Read from outside, since the backend won't open this file. The number must still be the one
    // SetUp wrote, neither lowered nor overwritten.
    EXPECT_EQ(runOn(databasePath(), {QStringLiteral("PRAGMA user_version")}).toInt(), latestVersion() + 1);
}

TEST_F(NewerSchema, StopsTheStandaloneServerWithItsMessage)
{
    QProcess server;
    // Port 0 lets the system choose a free port, so that a server which did start would not clash
    // with another one.
    server.start(backendExecutable(),
                 {QStringLiteral("--data"), folder(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    // Waits up to 20 seconds for the process to end. The test stops here if it doesn't, because
    // the exit code and the whole error output are only known after the end.
    ASSERT_TRUE(server.waitForFinished(20'000)) << "the server started instead of refusing the database";
    EXPECT_EQ(server.exitCode(), 1);
    // The server puts its own name before the message; trimmed removes the line end after it.
    EXPECT_EQ(QString::fromUtf8(server.readAllStandardError()).trimmed(),
              QStringLiteral("folivo-backend: ") + refusal());
}
