#pragma once

#include <QString>

#include <optional>

class ServerDatabase;
struct CallContext;

/// What a user may do with one document, weakest first: nothing (no document, or not shared with the
/// user), read, write, manage (invite, change permissions, remove), and everything as its owner. Only an
/// accepted invitation gives a collaborator rights.
enum class DocumentRole { none, read, write, manage, owner };

/// The user's role on the document whose swiftDataId is documentId.
DocumentRole documentRole(ServerDatabase &db, const QString &documentId, const QString &userId);

/// A digest of a document's text (SHA-256 of its UTF-8, in hex): kept with its tombstone and with a shared send.
QString contentHash(const QString &content);

/// Refuses a write that takes the owner's documents past the quotas: from `stored` bytes of one document (none for a
/// new one) to `bytes`. Whoever writes a document, its bytes are its owner's. A write that does not grow the amounts
/// is never refused for them.
void checkDocumentQuota(CallContext &context, const QString &ownerId, std::optional<qint64> stored, qint64 bytes);

/// The collaborator role of a permission text ("read", "write", "manage"); none for any other text.
std::optional<DocumentRole> roleOfPermission(const QString &permission);
