#pragma once

#include <QString>
#include <QStringList>

#include <map>

/// The schema versions of the backend database, each named for what its step brings.
namespace SchemaVersion {
/// The tables as the first release made them. Its statements are CREATE ... IF NOT EXISTS, so a database of that
/// release (which recorded no version) passes through it unchanged.
constexpr int firstRelease = 1;
/// Document tombstones keyed by id and user; folders keyed by user and id, kept with a deletedAt mark.
constexpr int ownerTombstones = 2;
/// Indexes of the image tables by user, by stored upload and by document.
constexpr int imageIndexes = 3;
/// Users' addresses are the verified ones of their session tokens: the addresses stored before, which callers
/// declared themselves, are dropped until each user's next sign-in records the verified one.
constexpr int verifiedEmails = 4;
/// Tombstones remember the version and a hash of the text a deletion removed, so that an edit made on that
/// version elsewhere brings the document back instead of being dropped.
constexpr int deletedVersions = 5;
/// Accounts: users with their password credentials and outside identities, e-mailed codes, revocable sign-in
/// sessions and the sign-in, sign-up and sign-out events.
constexpr int accounts = 6;
/// Each user's documents indexed in the order of their list with their ids and revisions, so that following the
/// list reads the index alone, never the documents.
constexpr int documentListIndex = 7;
/// Outside identities waiting for the owner of their address's account to link them (the provider and subject of
/// a link challenge), and each user's language-model requests and tokens per day.
constexpr int linksAndModelUsage = 8;
/// Context nodes indexed by their links (effective parent, metadata source and tags) with their sizes, kept by
/// triggers, and memories with their sizes: relating nodes and counting a user's storage read no content.
constexpr int contextIndexAndSizes = 9;
/// The last shared-text send each user had stored for each document, by the sender's id of it, so that a send sent
/// again after its answer was lost is answered with the version it was stored at.
constexpr int sharedSends = 10;
/// Documents' texts in a full-text index (trigram) kept by triggers, and each document's size in bytes indexed by
/// user, so that searching and counting a user's storage read no text.
constexpr int documentSearch = 11;
/// Each kept send with a digest of its text, answered by its id only when the text sent again has that digest; the
/// sends of a document removed with it.
constexpr int sharedSendDigests = 12;
} // namespace SchemaVersion

/// The database schema as ordered steps: the step of version N brings a database of version N - 1 to N.
/// Version 0 is a new empty file or a database of the first release, which recorded no version. Modules add the
/// statements of their own tables to the steps.
class Migrations
{
public:
    /// Appends statements to the step that brings the schema to version (1 or more).
    void add(int version, const QStringList &statements);
    /// The version the steps lead to: the newest this backend reads.
    int latestVersion() const;
    /// The statements of every step above version, in the order of the versions.
    QStringList statementsAfter(int version) const;

private:
    std::map<int, QStringList> m_steps;
};
