/*
 * Hands the registry the SQL that creates the tables for users, documents, tombstones and
 * collaborators and then brings them to their later shape. Each step is registered under its own
 * SchemaVersion and relies on the result of earlier ones. The final layout is therefore the sum of
 * all steps, not the first CREATE statements alone.
 */
#include "server/modules/Tables.h"

#include "server/FunctionRegistry.h"

namespace {
// IF NOT EXISTS leaves a table that is already there untouched, so a column added to these
// statements would not reach an existing database. Such a change needs a migration of its own.
QStringList firstReleaseSchema()
{
    // The trigger's own UPDATE sets only revision, which is not in its column list, so it does not
    // fire itself again. One UPDATE of both title and content raises a row's revision once, from 0
    // to 1.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS users (clerkId TEXT PRIMARY KEY, email TEXT NOT NULL, "
                       "fullName TEXT, createdAt REAL NOT NULL, updatedAt REAL NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS users_email ON users (email COLLATE NOCASE)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS documents (_id TEXT PRIMARY KEY, swiftDataId TEXT NOT NULL UNIQUE, "
                       "userId TEXT NOT NULL, title TEXT NOT NULL, content TEXT NOT NULL, folderPath TEXT NOT NULL, "
                       "folderId TEXT, version REAL NOT NULL, context TEXT, suggestionsDisabled INTEGER NOT NULL DEFAULT 0, "
                       "createdAt REAL NOT NULL, updatedAt REAL NOT NULL, revision INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS documents_user ON documents (userId, updatedAt DESC)"),
        // Every change of a document's record raises its revision, which keys the records read as JSON.
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS documents_revision AFTER UPDATE OF title, content, folderPath, "
                       "folderId, version, context, suggestionsDisabled, updatedAt ON documents BEGIN "
                       "UPDATE documents SET revision = OLD.revision + 1 WHERE _id = NEW._id; END"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS document_tombstones (swiftDataId TEXT PRIMARY KEY, "
                       "userId TEXT NOT NULL, deletedAt REAL NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS collaborators (_id TEXT PRIMARY KEY, documentId TEXT NOT NULL, "
                       "ownerUserId TEXT NOT NULL, email TEXT NOT NULL, userId TEXT, permission TEXT NOT NULL, "
                       "status TEXT NOT NULL, invitedAt REAL NOT NULL, acceptedAt REAL, "
                       "UNIQUE (documentId, email))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS collaborators_user ON collaborators (userId)"),
    };
}

/// Tombstones were keyed by the id alone, so another user's delete of an id not yet uploaded swallowed its owner's
/// first upload. SQLite changes no primary key in place: the table is made again.
QStringList tombstonesKeyedByOwner()
{
    // The rows must be copied before the old table is dropped, and the rename needs the name the
    // drop frees. The old key made swiftDataId unique, so the copy cannot violate the new pair
    // key.
    return {
        QStringLiteral("CREATE TABLE document_tombstones_by_owner (swiftDataId TEXT NOT NULL, userId TEXT NOT NULL, "
                       "deletedAt REAL NOT NULL, PRIMARY KEY (swiftDataId, userId))"),
        QStringLiteral("INSERT INTO document_tombstones_by_owner (swiftDataId, userId, deletedAt) "
                       "SELECT swiftDataId, userId, deletedAt FROM document_tombstones"),
        QStringLiteral("DROP TABLE document_tombstones"),
        QStringLiteral("ALTER TABLE document_tombstones_by_owner RENAME TO document_tombstones"),
    };
}
} // namespace

void registerSharedTables(FunctionRegistry &registry)
{
    registry.addMigration(SchemaVersion::firstRelease, firstReleaseSchema());
    registry.addMigration(SchemaVersion::ownerTombstones, tombstonesKeyedByOwner());
    // Empties the address in every existing row; an empty string is used because email is NOT
    // NULL.
    registry.addMigration(SchemaVersion::verifiedEmails, {QStringLiteral("UPDATE users SET email = ''")});
    // Must take effect after the owner-key rebuild, which copies three named columns and would
    // lose these two. Tombstones stored earlier hold NULL in both.
    registry.addMigration(SchemaVersion::deletedVersions,
                          {QStringLiteral("ALTER TABLE document_tombstones ADD COLUMN version REAL"),
                           QStringLiteral("ALTER TABLE document_tombstones ADD COLUMN contentHash TEXT")});
    // The revision is the last column, behind the text: without the index, listing revisions reads every text.
    registry.addMigration(SchemaVersion::documentListIndex,
                          {QStringLiteral("DROP INDEX IF EXISTS documents_user"),
                           QStringLiteral("CREATE INDEX documents_user_list ON documents "
                                          "(userId, updatedAt DESC, swiftDataId, _id, revision)")});
}
