#pragma once

#include <QStringList>

class FunctionRegistry;

/// Tables that several modules read. Times are milliseconds since 1970 (REAL); ids of the application's
/// records ("swiftDataId") are the upper-case UUID text the client sends.
///
/// users(clerkId PRIMARY KEY, email, fullName, createdAt, updatedAt)
/// documents(_id PRIMARY KEY, swiftDataId UNIQUE, userId, title, content, folderPath, folderId, version,
///           context, suggestionsDisabled, createdAt, updatedAt, revision): revision rises with every change;
///           indexed by user in the order of the list (newest update first) with ids and revisions
/// document_tombstones(swiftDataId, userId, deletedAt; PRIMARY KEY (swiftDataId, userId)): an id of a document
///           the user deleted, so that the user's late upsert cannot bring it back; it never blocks another user
/// collaborators(_id PRIMARY KEY, documentId, ownerUserId, email, userId, permission, status, invitedAt,
///           acceptedAt): one invitation or membership per document and e-mail address
///
/// Adds the migration steps of these tables.
void registerSharedTables(FunctionRegistry &registry);

/// Table names for the functions' reads and writes lists.
namespace Table {
inline const QString users = QStringLiteral("users");
inline const QString documents = QStringLiteral("documents");
inline const QString documentTombstones = QStringLiteral("document_tombstones");
inline const QString collaborators = QStringLiteral("collaborators");
} // namespace Table
